/*
 * Thin static helpers over the platform services: bundle and home paths, sounds and vibration,
 * stored defaults, phone calls and the status bar. They hold no state of their own; the document
 * helpers build on one another, so the Documents folder is chosen in one place.
 */
#include "Class/Category/EWUtils.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Image.h"
#include "Platform/UI/Application.h"

namespace kestro {

std::string EWUtils::ew_bundleVersion()
{
    return core::Bundle::buildVersion();
}

core::fs::path EWUtils::ew_documentsPath()
{
    return core::AppHome::documents();
}

core::fs::path EWUtils::ew_cachePath()
{
    return core::AppHome::library() / "Caches";
}

std::string EWUtils::ew_bundleFile(const std::string& fileName)
{
    // The last dot splits name and type: "a.tar.gz" asks for "a.tar" of type "gz".
    auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return core::Bundle::pathForResource(fileName, "");
    return core::Bundle::pathForResource(fileName.substr(0, dot), fileName.substr(dot + 1));
}

core::fs::path EWUtils::ew_documentFile(const std::string& name)
{
    return ew_documentsPath() / name;
}

// Takes a name inside Documents, unlike the sound functions, which check the path exactly as
// given.
bool EWUtils::ew_fileExist(const std::string& name)
{
    return core::files::exists(ew_documentFile(name));
}

void EWUtils::ew_playSound(const std::string& path)
{
    if (path.empty() || !core::files::exists(path))
        return;
    device::Environment::current().playSound(path);
}

void EWUtils::ew_playSoundWithVibrate(const std::string& path)
{
    // A missing file suppresses the vibration as well; ew_playVibrate works without a file.
    if (path.empty() || !core::files::exists(path))
        return;
    device::Environment::current().playSound(path);
    device::Environment::current().vibrate();
}

void EWUtils::ew_playVibrate()
{
    device::Environment::current().vibrate();
}

// The owner arrives as a bare address, so it must be the same pointer the observer was registered
// with.
void EWUtils::uninstallNotification(const void* owner)
{
    core::NotificationCenter::defaultCenter().removeObserver(owner);
}

void EWUtils::setObject(const core::Value& value, const std::string& key)
{
    // A null value leaves the stored one in place; use deleteObject to remove an entry.
    if (value.is_null())
        return;
    core::UserDefaults::standard().setObject(value, key);
    core::UserDefaults::standard().synchronize();
}

std::optional<core::Value> EWUtils::getObjectForKey(const std::string& key)
{
    return core::UserDefaults::standard().objectForKey(key);
}

void EWUtils::deleteObject(const std::string& key)
{
    core::UserDefaults::standard().removeObjectForKey(key);
    core::UserDefaults::standard().synchronize();
}

void EWUtils::ew_callNumber(const std::string& number)
{
    // The number is appended as given, so the caller must pass it in a form that is valid in a
    // URL.
    device::Environment::current().openURL("telprompt:" + number);
}

void EWUtils::showStatusBar()
{
    ui::Application::shared().setStatusBarHidden(false, true);
}

void EWUtils::hideStatusBar()
{
    ui::Application::shared().setStatusBarHidden(true, true);
}

// Takes no target size: both sides are halved, so 200 × 100 becomes 100 × 50.
std::shared_ptr<gfx::Image> EWUtils::scaleToSize(const gfx::Image& image)
{
    auto size = image.size();
    return image.scaledTo({ size.width / 2, size.height / 2 });
}

} // namespace kestro
