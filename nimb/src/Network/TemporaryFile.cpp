#include "Network/TemporaryFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <Poco/Exception.h>

namespace NIMB {

namespace {

std::string describeErrno(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

TemporaryFile::TemporaryFile(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
    file_.open(path_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
        removed_ = true;  // nothing was made, so nothing is removed: the name may be another's
        throw Poco::CreateFileException(describeErrno(path_));
    }
}

TemporaryFile::~TemporaryFile() {
    if (file_.is_open()) file_.close();
    if (!removed_) std::remove(path_.c_str());
}

void TemporaryFile::close() {
    if (!file_.is_open()) return;
    const bool written = static_cast<bool>(file_.flush());
    file_.close();
    if (!written || file_.fail()) throw Poco::WriteFileException(describeErrno(path_));
}

std::uint64_t TemporaryFile::size() const {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) throw Poco::FileException(describeErrno(path_));
    return static_cast<std::uint64_t>(status.st_size);
}

void TemporaryFile::discard() {
    if (file_.is_open()) file_.close();
    if (!removed_) std::remove(path_.c_str());
    removed_ = true;
}

void TemporaryFile::commit() {
    close();
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        throw Poco::FileException(describeErrno(target_));
    }
    removed_ = true;
}

}  // namespace NIMB
