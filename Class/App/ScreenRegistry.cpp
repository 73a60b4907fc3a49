/*
 * Keeps a map from class name to factory behind a mutex; registrations fill it during static
 * initialisation, and make() and names() read it later.
 */
#include "App/ScreenRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kestro {

namespace {

// Filled by static initialisers of other files: built on first use, never before.
std::map<std::string, ScreenRegistry::Factory>& table()
{
    static std::map<std::string, ScreenRegistry::Factory> screens;
    return screens;
}

std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool ScreenRegistry::add(const char* name, Factory factory)
{
    std::lock_guard lock(tableMutex());
    // emplace() leaves an existing entry alone, so the first factory of a name stays.
    table().emplace(name, std::move(factory));
    return true;
}

std::shared_ptr<ui::ViewController> ScreenRegistry::make(const std::string& name)
{
    Factory factory;
    {
        std::lock_guard lock(tableMutex());
        auto found = table().find(name);
        if (found == table().end())
            return nullptr;
        // Copied out so that the factory runs unlocked: a screen whose constructor used the
        // registry would otherwise lock the same mutex twice.
        factory = found->second;
    }
    return factory();
}

std::vector<std::string> ScreenRegistry::names()
{
    std::lock_guard lock(tableMutex());
    std::vector<std::string> names;
    for (const auto& [name, factory] : table())
        names.push_back(name);
    return names;
}

} // namespace kestro
