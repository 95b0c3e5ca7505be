#pragma once

#include <string>

#include <sys/types.h>

namespace vt::testing {

// A directory under the system's temporary folder that only this user can enter, removed
// with everything in it when the object goes, in the process that made it only: a forked child
// that ends through exit() runs its copies' destructors, and must not take its parent's files.
//
// Thread safety: immutable after construction.
class PrivateDirectory {
public:
    // Throws std::runtime_error when the directory cannot be made.
    explicit PrivateDirectory(const std::string& namePrefix);
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    pid_t maker_;
};

}  // namespace vt::testing
