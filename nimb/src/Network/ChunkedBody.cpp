/*
 * Decodes a chunked body on demand: both stream buffer entry points draw on readSome, which takes
 * content from the current chunk and calls beginChunk for the next size line once that chunk is
 * used up. Size lines, the break after a chunk and trailers are read byte by byte through
 * readLine, so no content is consumed with them.
 */
#include "Network/ChunkedBody.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <Poco/Net/NetException.h>

namespace NIMB {

namespace {

// HTTPSession keeps its own reads protected; the chunked body below reads the session the way
// POCO's reply streams do, through these.
class SessionReads : public Poco::Net::HTTPSession {
public:
    // Naming the member through the derived class satisfies protected access, yet the pointer's
    // type belongs to HTTPSession, so it applies to any session without a cast.
    static int byte(Poco::Net::HTTPSession& session) { return (session.*&SessionReads::get)(); }
    static int bytes(Poco::Net::HTTPSession& session, char* data, std::streamsize count) {
        return (session.*&SessionReads::read)(data, count);
    }
};

Poco::Net::MessageException endedEarly() {
    return Poco::Net::MessageException("The reply ended before its last chunk");
}

}  // namespace

ChunkedBody::int_type ChunkedBody::underflow() {
    const std::streamsize got = readSome(&byte_, 1);
    if (got == 0) return traits_type::eof();
    setg(&byte_, &byte_, &byte_ + 1);
    return traits_type::to_int_type(byte_);
}

std::streamsize ChunkedBody::xsgetn(char* data, std::streamsize count) {
    std::streamsize done = 0;
    if (gptr() < egptr() && count > 0) {  // the byte underflow() left behind
        data[done++] = *gptr();
        gbump(1);
    }
    while (done < count) {
        const std::streamsize got = readSome(data + done, count - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Needs a count above 0, as a read of nothing would pass for an early end. It may give less than
// asked, since it stops at the chunk's end; xsgetn loops for the rest.
std::streamsize ChunkedBody::readSome(char* data, std::streamsize count) {
    if (finished_) return 0;
    if (left_ == 0 && !beginChunk()) return 0;
    const int got = SessionReads::bytes(session_, data, std::min(count, left_));
    if (got <= 0) throw endedEarly();
    left_ -= got;
    return got;
}

bool ChunkedBody::beginChunk() {
    if (afterChunk_) {
        std::string rest;
        if (!readLine(rest)) throw endedEarly();
        if (!rest.empty()) throw Poco::Net::MessageException("Chunk longer than its size");
    }
    std::string line;
    if (!readLine(line)) throw endedEarly();
    std::size_t digits = 0;
    std::streamsize size = 0;
    while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
        // Fifteen hex digits give at most 2^60 - 1, which a 64-bit streamsize holds; leading zeros
        // count too.
        if (digits == kMostSizeDigits) throw Poco::Net::MessageException("Chunk size too large");
        const int c = std::tolower(static_cast<unsigned char>(line[digits]));
        // For "1a", size goes from 0 to 1, then to 1 * 16 + 10 = 26.
        size = size * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        ++digits;
    }
    // Chunk extensions may follow the size; nothing else may.
    if (digits == 0 || (digits < line.size() && line[digits] != ';' && line[digits] != ' ' &&
                        line[digits] != '\t')) {
        throw Poco::Net::MessageException("Invalid chunk size line");
    }
    if (size > 0) {
        left_ = size;
        // Never cleared, because every later size line follows a chunk's content.
        afterChunk_ = true;
        return true;
    }
    finished_ = true;
    std::string trailer;
    for (int lines = 0; readLine(trailer) && !trailer.empty(); ++lines) {
        if (lines == kMostTrailerLines) throw Poco::Net::MessageException("Too many trailer lines");
    }
    return false;
}

bool ChunkedBody::readLine(std::string& line) {
    line.clear();
    for (;;) {
        const int c = SessionReads::byte(session_);
        if (c == std::char_traits<char>::eof()) return false;
        if (c == '\n') break;
        // Checked before adding, so a line may hold 4096 bytes, its CR included.
        if (line.size() == kLongestLine) {
            throw Poco::Net::MessageException("Chunk frame line too long");
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace NIMB
