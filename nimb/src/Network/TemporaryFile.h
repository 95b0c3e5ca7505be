#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace NIMB {

// A file written under a temporary name and renamed over its target only once it is
// complete. Until commit() succeeds the object removes its file when it goes, so a failed or
// abandoned write leaves nothing behind and never touches the target.
//
// The temporary file lies in the target's folder under a short hidden name of its own ending
// in `suffix` (".1a2b-3.kldownload"), whatever the length of the target's name, and is created
// only when no entry of that name exists: two writers of one target never share a temporary
// file, and a link planted under the name is never followed. When it replaces an existing file,
// it takes that file's mode (and owner, where the process may set it) before anything is written.
// Every write goes straight to the file and is checked, so a full disk fails the write that
// meets it.
//
// Thread safety: one thread at a time (callers synchronise).
class TemporaryFile {
public:
    // Creates the temporary file for `target`. Throws Poco::CreateFileException when it
    // cannot be created.
    TemporaryFile(std::string target, const std::string& suffix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    // Writes that fail leave the stream bad().
    std::ostream& stream() { return stream_; }
    // Closes. Throws Poco::WriteFileException when any write failed or the close reports an
    // error.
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
    // Unbuffered: each write is one checked write(2) loop on the descriptor.
    class Descriptor : public std::streambuf {
    public:
        explicit Descriptor(int fd) : fd_(fd) {}
        int fd() const { return fd_; }
        // The error of the first write or close that failed; 0 when none did.
        int error() const { return error_; }
        // Closes the descriptor; false when the close reports an error.
        bool close();

    protected:
        std::streamsize xsputn(const char* data, std::streamsize count) override;
        int_type overflow(int_type c) override;

    private:
        int fd_;
        int error_ = 0;
    };

    std::string path_;
    std::string target_;
    std::unique_ptr<Descriptor> file_;
    std::ostream stream_;
    bool removed_ = false;  // committed or discarded: nothing left to clean up
};

}  // namespace NIMB
