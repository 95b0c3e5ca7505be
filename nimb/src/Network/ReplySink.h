#pragma once

#include <cstddef>
#include <cstdint>

namespace NIMB {

// Takes the body of a successful (2xx) reply piece by piece as it arrives, in place of the
// text read whole: a reader that needs no more than one pass (a listing) is not bounded by the
// size of the text, only by what it keeps. The result callback then gets an empty body and
// asks the sink what it read.
//
// Thread safety: called by the exchange's thread only, before its result callback runs.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // Before the first piece: the reply's status and its announced length (-1: none).
    virtual void open(unsigned int status, std::int64_t announcedLength) = 0;
    // The next piece. False refuses the reply: nothing more of it is read and the
    // connection is dropped; the sink keeps why for the result callback.
    virtual bool take(const char* data, std::size_t size) = 0;
};

}  // namespace NIMB
