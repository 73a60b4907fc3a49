#pragma once
// The phone's general pasteboard: the text last copied by any app.

#include <mutex>
#include <optional>
#include <string>

namespace services {

class Pasteboard {
public:
    static Pasteboard& general();
    void setString(const std::string& text);
    std::optional<std::string> string() const;
    void clear();

private:
    Pasteboard() = default;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_text;
};

} // namespace services
