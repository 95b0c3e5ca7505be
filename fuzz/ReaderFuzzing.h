#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Poco/Exception.h>

namespace vt {
namespace fuzzing {

// Runs `read` over the input as a reply text. A POCO exception is how a reader refuses a
// reply, so it is an expected outcome; any other exception escapes and libFuzzer reports it as
// a crash, since the reply handlers only turn POCO exceptions into error reports.
template <typename Read>
int readReply(const std::uint8_t* data, std::size_t size, Read&& read) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    try {
        read(reply);
    } catch (const Poco::Exception&) {
    }
    return 0;
}

// A broken invariant: reported like a crash so the input is kept.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) {
        fail(what);
    }
}

}  // namespace fuzzing
}  // namespace vt
