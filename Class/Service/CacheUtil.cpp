/*
 * Keeps values as files in Documents, in two formats: keyed archives under the bare key, and
 * indented JSON text under the name plus ".plist". Names go through recordPath before a file is
 * touched, so a refused one ends in false or nothing. The plist readers meet in readDictionary,
 * which insists on an object, while the keyed readers hand back what the archive decodes to. No
 * state is held between calls.
 */
#include "Class/Service/CacheUtil.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/KeyedArchive.h"

namespace kestro {

namespace {
// Keys are record names; one that would name a file outside Documents is refused.
std::optional<core::fs::path> recordPath(const std::string& key)
{
    // A NUL would cut the name short wherever it is passed on as a C string, so another file than
    // the one checked could be opened. "session" passes; "a/b" and ".." do not.
    if (key.empty() || key == "." || key == ".." || key.find('/') != std::string::npos
        || key.find('\0') != std::string::npos)
        return std::nullopt;
    return CacheUtil::documentPath() / key;
}

bool cacheValue(const core::Value& value, const std::string& key)
{
    auto path = recordPath(key);
    if (!path)
        return false;
    core::files::ensureDirectory(CacheUtil::documentPath());
    return core::KeyedArchiver::archiveRootObject(value, *path);
}
}

core::fs::path CacheUtil::documentPath()
{
    return core::AppHome::documents();
}

bool CacheUtil::CacheDic(const core::Value& dictionary, const std::string& key)
{
    // The shape is tested first, so a value of the wrong kind leaves the file already stored under
    // the key untouched.
    return dictionary.is_object() && cacheValue(dictionary, key);
}

bool CacheUtil::CacheArray(const core::Value& array, const std::string& key)
{
    return array.is_array() && cacheValue(array, key);
}

std::optional<core::Value> CacheUtil::ReadDicWithKey(const std::string& key)
{
    auto path = recordPath(key);
    if (!path)
        return std::nullopt;
    return core::KeyedUnarchiver::unarchiveObjectWithFile(*path);
}

std::optional<core::Value> CacheUtil::ReadArrayWithKey(const std::string& key)
{
    // Lists and dictionaries share one set of file names: the later write under a key replaces the
    // earlier one, whichever kind it was.
    return ReadDicWithKey(key);
}

void CacheUtil::clearCacheOfType(const std::string& key)
{
    if (auto path = recordPath(key); path && core::files::exists(*path))
        core::files::remove(*path);
}

namespace {
std::optional<core::Value> readDictionary(const core::fs::path& path)
{
    auto text = core::files::read(path, core::files::kLargestRecord);
    if (!text)
        return std::nullopt;
    auto parsed = core::parseJson(*text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}
}

std::optional<core::Value> CacheUtil::readPlistWithName(const std::string& name)
{
    // Here recordPath serves as the name check alone; its path is dropped and the bundle supplies
    // the real one.
    if (!recordPath(name))
        return std::nullopt;
    std::string path = core::Bundle::pathForResource(name, "plist");
    if (path.empty())
        return std::nullopt;
    return readDictionary(path);
}

std::optional<core::Value> CacheUtil::readPlistFromDocWithName(const std::string& name)
{
    auto path = recordPath(name + ".plist");
    if (!path)
        return std::nullopt;
    return readDictionary(*path);
}

bool CacheUtil::writePlistToDoc(const core::Value& dictionary, const std::string& name)
{
    auto path = recordPath(name + ".plist");
    if (!path || !dictionary.is_object())
        return false;
    return core::files::writeAtomically(*path, dictionary.dump(2));
}

} // namespace kestro
