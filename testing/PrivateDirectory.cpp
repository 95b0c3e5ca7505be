#include "PrivateDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vt::testing {

PrivateDirectory::PrivateDirectory(const std::string& namePrefix) : maker_(::getpid()) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    std::string pattern = (base / (namePrefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp creates the directory with mode 0700, so the private keys written into it
    // are never readable by other users.
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a private directory from " + pattern + ": " +
                                 std::strerror(errno));
    }
    path_ = buffer.data();
}

PrivateDirectory::~PrivateDirectory() {
    if (::getpid() != maker_) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vt::testing
