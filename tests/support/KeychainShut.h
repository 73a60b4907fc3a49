#pragma once
// The app home's keychain shut to the app one way while this lives, then back as it was: the file
// shut (mode 000 in a folder that can be written), a folder standing at its place, or the folder
// read-only (the file is read but cannot be replaced). A test that runs as root is held back by the
// modes as an ordinary user would be (FileModeHeld).

#include "FileModeHeld.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"

#include <optional>
#include <string>

namespace kestro::testing {

enum class KeychainShutWay { FileShut, AFolderInItsPlace, ReadOnly };

class KeychainShut {
public:
    explicit KeychainShut(KeychainShutWay way)
        : m_way(way)
        , m_file(core::Keychain::file())
        , m_asWritten(core::files::read(m_file))
    {
        if (way == KeychainShutWay::FileShut) {
            m_held.emplace(m_file, 0000);
        } else if (way == KeychainShutWay::AFolderInItsPlace) {
            std::error_code ec;
            core::fs::remove(m_file, ec);
            core::fs::create_directories(m_file / "inside", ec);
        } else {
            m_held.emplace(m_file.parent_path(), 0500);
        }
    }
    ~KeychainShut() { open(); }
    KeychainShut(const KeychainShut&) = delete;
    KeychainShut& operator=(const KeychainShut&) = delete;

    // The keychain as it was written before it was shut, back in place.
    void open()
    {
        m_held.reset();
        std::error_code ec;
        if (m_way == KeychainShutWay::AFolderInItsPlace && core::fs::is_directory(m_file, ec)) {
            core::fs::remove_all(m_file, ec);
            if (m_asWritten)
                core::files::writeAtomically(m_file, *m_asWritten, core::files::Mode::Secret);
        }
    }
    // What the file held when it was shut (nothing when there was none).
    const std::optional<std::string>& asWritten() const { return m_asWritten; }

private:
    KeychainShutWay m_way;
    core::fs::path m_file;
    std::optional<std::string> m_asWritten;
    std::optional<FileModeHeld> m_held;
};

} // namespace kestro::testing
