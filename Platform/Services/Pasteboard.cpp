/*
 * Keeps one process-wide piece of copied text behind a mutex; string() returns a copy, or nothing
 * before the first setString and after clear.
 */
#include "Platform/Services/Pasteboard.h"

namespace services {

Pasteboard& Pasteboard::general()
{
    static Pasteboard board;
    return board;
}

void Pasteboard::setString(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_text = text;
}

std::optional<std::string> Pasteboard::string() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

void Pasteboard::clear()
{
    std::lock_guard lock(m_mutex);
    m_text.reset();
}

} // namespace services
