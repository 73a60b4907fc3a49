#include "Platform/Core/UserDefaults.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace core {

namespace {
fs::path defaultsFile()
{
    return AppHome::preferences() / "kestro.defaults.json";
}

// What the file holds; nothing when it is missing or unreadable.
std::optional<Value> valuesInFile(const std::string& file)
{
    auto text = files::read(file, files::kLargestRecord);
    if (!text)
        return std::nullopt;
    auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// Held while a process reads or writes keys kept in the file: the processes of one home take turns.
// The lock is on the folder, which no atomic rewrite of the file replaces.
class FileTurn {
public:
    explicit FileTurn(const std::string& file)
        : m_fd(::open(fs::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FileTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

private:
    int m_fd;
};

void setIn(Value& values, const std::string& key, const Value& value)
{
    if (value.is_null())
        values.erase(key);
    else
        values[key] = value;
}

// `key` in `values` as `inFile` holds it (removed when the file lacks it).
void takeFromFile(Value& values, const Value& inFile, const std::string& key)
{
    auto it = inFile.find(key);
    setIn(values, key, it == inFile.end() ? Value() : *it);
}
}

UserDefaults& UserDefaults::standard()
{
    static auto* defaults = [] {
        auto* d = new UserDefaults();
        // A change still waiting for its write reaches the file when the process ends normally.
        std::atexit([] { UserDefaults::standard().synchronize(); });
        return d;
    }();
    return *defaults;
}

void UserDefaults::ensureLoaded() const
{
    uint64_t gen = AppHome::generation();
    if (m_generation == gen)
        return;
    // Another home (or a relaunch in the same one): what the old one still owes is written first,
    // unless that home is gone.
    std::error_code ec;
    if (m_dirty && fs::is_directory(fs::path(m_file).parent_path(), ec))
        const_cast<UserDefaults*>(this)->save();
    m_dirty = false;
    m_generation = gen;
    m_file = defaultsFile().string();
    m_values = Value::object();
    if (auto text = files::read(m_file, files::kLargestRecord)) {
        if (auto parsed = parseJson(*text); parsed && parsed->is_object())
            m_values = std::move(*parsed);
    }
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto v = objectForKey(key);
    if (!v || !(v->is_string() || v->is_number()))
        return std::nullopt;
    return textOf(*v);
}

long long UserDefaults::integerForKey(const std::string& key) const
{
    auto v = objectForKey(key);
    return v ? intOf(*v) : 0;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto v = objectForKey(key);
    return v ? boolOf(*v) : false;
}

bool UserDefaults::hasKey(const std::string& key) const
{
    return objectForKey(key).has_value();
}

void UserDefaults::setObject(const Value& value, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (m_keptInFile.contains(key)) {
        setObjectInFile(value, key);
        return;
    }
    setIn(m_values, key, value);
    scheduleSave();
}

std::optional<Value> UserDefaults::objectForKeyInFile(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    m_keptInFile.insert(key);
    FileTurn turn(m_file);
    // A file that cannot be read leaves this process's copy as it is.
    if (auto inFile = valuesInFile(m_file))
        takeFromFile(m_values, *inFile, key);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

bool UserDefaults::setObjectInFile(const Value& value, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    m_keptInFile.insert(key);
    FileTurn turn(m_file);
    setIn(m_values, key, value);
    // Over what the file holds (this process's other changes still wait for their own write); over
    // this process's copy when there is no file yet.
    auto values = valuesInFile(m_file).value_or(m_values);
    setIn(values, key, value);
    return files::writeAtomically(m_file, values.dump(2), files::Mode::Secret);
}

void UserDefaults::scheduleSave()
{
    // A burst of changes (a login stores several keys in a row) becomes one write at the main loop's
    // next turn; synchronize(), the app's lifecycle events and the end of the process write at once.
    m_dirty = true;
    if (m_saveScheduled)
        return;
    m_saveScheduled = true;
    // The flag drops when the job is done with, also when a reset loop throws it away unrun.
    struct Ticket {
        UserDefaults* defaults;
        ~Ticket()
        {
            std::lock_guard lock(defaults->m_mutex);
            defaults->m_saveScheduled = false;
        }
    };
    RunLoop::main().post([this, ticket = std::make_shared<Ticket>(Ticket { this })] {
        std::lock_guard lock(m_mutex);
        if (m_dirty)
            save();
    });
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    setObject(nullptr, key);
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return !m_dirty || save();
}

Value UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_values;
}

bool UserDefaults::save()
{
    if (m_file.empty())
        m_file = defaultsFile().string();
    std::optional<FileTurn> turn;
    if (!m_keptInFile.empty()) {
        // The keys kept in the file are written as it holds them: another process may have changed
        // them since this one read them.
        turn.emplace(m_file);
        if (auto inFile = valuesInFile(m_file))
            for (const auto& key : m_keptInFile)
                takeFromFile(m_values, *inFile, key);
    }
    bool ok = files::writeAtomically(m_file, m_values.dump(2), files::Mode::Secret);
    if (ok)
        m_dirty = false;
    return ok;
}

} // namespace core
