#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>

#include <Poco/Net/HTTPSession.h>

namespace NIMB {

// A chunked reply body, taken apart here rather than by POCO: POCO's chunked reader takes an
// end of data anywhere in the body (a connection closed in good order, not reset) for the end
// of the body, so a download cut off that way would pass for a complete, shorter one, and
// without a Content-Length nothing else tells. Here the body ends only with its last
// (zero-length) chunk; an end of data before it, or a chunk frame that makes no sense, throws
// Poco::Net::MessageException, which an istream over this buffer turns into bad() like any
// other transport failure. Trailer lines after the last chunk are skipped; the content is
// complete by then, so an end of data among them is taken for the end. The content goes
// straight from the session into the reader's buffer, as with POCO's own reader.
//
// Read it once the response head has been received and before anything of the body has been
// read from the session.
//
// Thread safety: one thread at a time (callers synchronise), like the session it reads.
class ChunkedBody : public std::streambuf {
public:
    explicit ChunkedBody(Poco::Net::HTTPSession& session) : session_(session) {}

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* data, std::streamsize count) override;

private:
    static constexpr std::size_t kLongestLine = 4096;   // a size line or a trailer line
    static constexpr int kMostTrailerLines = 100;
    static constexpr std::size_t kMostSizeDigits = 15;  // keeps the size within a streamsize

    // Up to `count` bytes of content; 0 once the last chunk has come.
    std::streamsize readSome(char* data, std::streamsize count);
    // Reads the next size line (after the line break that closes the chunk before); false at
    // the last chunk, once its trailer lines are skipped.
    bool beginChunk();
    // One line without its line break (CR LF, or a lone LF); false when the data ends before
    // the line break.
    bool readLine(std::string& line);

    Poco::Net::HTTPSession& session_;
    std::streamsize left_ = 0;  // of the current chunk
    bool afterChunk_ = false;   // a chunk's content has been read; its line break is next
    bool finished_ = false;
    char byte_ = 0;
};

}  // namespace NIMB
