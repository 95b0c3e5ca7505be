#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace NIMB {

// A file written under a temporary name and renamed over its target only once it is
// complete. Until commit() succeeds the object removes its file when it goes, so a failed or
// abandoned write leaves nothing behind and never touches the target.
//
// Thread safety: one thread at a time (callers synchronise).
class TemporaryFile {
public:
    // Opens `path` for binary writing, truncating what is there. Throws
    // Poco::CreateFileException when it cannot be created.
    TemporaryFile(std::string path, std::string target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    std::ostream& stream() { return file_; }
    // Flushes and closes. Throws Poco::WriteFileException when any write failed (a full
    // disk often shows only here, when the last buffered bytes go out).
    void close();
    // Size as the file system reports it.
    std::uint64_t size() const;
    // Removes the file now.
    void discard();
    // Renames the file over the target in one step: readers of the target see either the old
    // content or the new, never a mixture. Throws Poco::FileException on failure (the file is
    // then still removed when the object goes).
    void commit();

private:
    std::string path_;
    std::string target_;
    std::ofstream file_;
    bool removed_ = false;  // committed or discarded: nothing left to clean up
};

}  // namespace NIMB
