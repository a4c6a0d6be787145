#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzz {

uint8_t Input::Byte() {
    return m_used < m_size ? m_data[m_used++] : 0;
}

std::string Input::Text() {
    // The length byte first: the arguments of min are evaluated in no fixed order.
    const size_t announced = Byte();
    const size_t length = std::min(announced, Left());
    std::string text(reinterpret_cast<const char*>(m_data + m_used), length);
    m_used += length;
    return text;
}

std::string Input::Rest() {
    std::string rest(reinterpret_cast<const char*>(m_data + m_used), Left());
    m_used = m_size;
    return rest;
}

namespace {
struct TemporaryHome {
    std::string path;
    TemporaryHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "telva-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
        else
            abort(); // a target without its own home would write into the user's
        setenv("TELVA_HOME", path.c_str(), 1);
    }
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
} // namespace

const std::string& Home() {
    static TemporaryHome home;
    return home.path;
}

} // namespace fuzz
