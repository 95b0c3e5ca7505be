#include "Network/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <utility>

#include <Poco/Exception.h>

namespace NIMB {

namespace {

std::string describeErrno(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// A part that no other temporary file of this process has had, and that another process is
// unlikely to pick: the process id, a count, and a random start for the count.
std::string uniquePart() {
    static std::atomic<std::uint64_t> next{std::random_device{}() & 0xffffu};
    std::ostringstream part;
    part << std::hex << ::getpid() << "-" << next.fetch_add(1);
    return part.str();
}

// The folder part of `target`, up to and including its last '/'; empty for a bare name (the
// working folder).
std::string folderOf(const std::string& target) {
    const auto slash = target.rfind('/');
    return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// A file that replaces `target` takes over its mode, and its owner and group where the process
// may set them: a private file stays private once refreshed. Done before any content is
// written, so the content is never readable by more users than the target's was. A new target
// keeps the mode a new file gets.
void takeOverModeOf(const std::string& target, int fd, const std::string& path) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
    // Owner first: a change of owner may clear the set-id bits the mode then puts back.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        // Neither owner nor group is ours to give: the file stays the process's, as a new one.
    }
    if (::fchmod(fd, existing.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        throw Poco::CreateFileException(describeErrno(path, error));
    }
}

// Creates a file that did not exist before, beside the target under a short name of its own
// (so that any name the file system takes for the target leaves room for it); retries with
// another name while the name is taken. Returns the descriptor and sets `path`, or throws.
int createUnique(const std::string& target, const std::string& suffix, std::string& path) {
    constexpr int kAttempts = 100;
    const std::string folder = folderOf(target);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path = folder + "." + uniquePart() + suffix;
        // O_EXCL: fails for any existing entry, a symbolic link included. The mode is the
        // usual one for a new file; the process's umask applies as for any other file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            takeOverModeOf(target, fd, path);
            return fd;
        }
        if (errno != EEXIST) throw Poco::CreateFileException(describeErrno(path, errno));
    }
    throw Poco::CreateFileException(describeErrno(path, EEXIST));
}

}  // namespace

bool TemporaryFile::Descriptor::close() {
    if (fd_ < 0) return error_ == 0;
    const int result = ::close(fd_);
    fd_ = -1;
    // EINTR still closed the descriptor on Linux, but whether the data reached the file is
    // unknown: counted as a failure.
    if (result != 0 && error_ == 0) error_ = errno;
    return result == 0;
}

std::streamsize TemporaryFile::Descriptor::xsputn(const char* data, std::streamsize count) {
    std::streamsize written = 0;
    while (written < count && fd_ >= 0) {
        const ssize_t step = ::write(fd_, data + written, static_cast<std::size_t>(count - written));
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) {
            // A write that takes nothing without an error is a full disk too.
            if (error_ == 0) error_ = step < 0 ? errno : ENOSPC;
            break;
        }
        written += step;
    }
    return written;
}

TemporaryFile::Descriptor::int_type TemporaryFile::Descriptor::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

TemporaryFile::TemporaryFile(std::string target, const std::string& suffix)
    : target_(std::move(target)),
      file_(std::make_unique<Descriptor>(createUnique(target_, suffix, path_))),
      stream_(file_.get()) {}

TemporaryFile::~TemporaryFile() {
    file_->close();
    if (!removed_) ::unlink(path_.c_str());
}

void TemporaryFile::close() {
    if (file_->fd() < 0) return;
    file_->close();
    if (file_->error() != 0 || !stream_.good()) {
        throw Poco::WriteFileException(describeErrno(path_, file_->error() != 0 ? file_->error() : EIO));
    }
}

std::uint64_t TemporaryFile::size() const {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) throw Poco::FileException(describeErrno(path_, errno));
    return static_cast<std::uint64_t>(status.st_size);
}

void TemporaryFile::discard() {
    file_->close();
    if (!removed_) ::unlink(path_.c_str());
    removed_ = true;
}

void TemporaryFile::commit() {
    close();
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        throw Poco::FileException(describeErrno(target_, errno));
    }
    removed_ = true;
}

}  // namespace NIMB
