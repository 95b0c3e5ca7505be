#pragma once

#include <cstddef>
#include <string>

namespace NIMB {

// The texts of error reports are bounded: many hand on what a server sent (a fault's texts, an
// error page, a name), and a delegate is owed a message, not whatever a server chose to send.
class ErrorText {
public:
    static constexpr std::size_t kLongest = 512;

    // `text` up to `kLongest` bytes, never ending inside a UTF-8 sequence.
    static std::string clipped(const std::string& text);

    ErrorText() = delete;
};

}  // namespace NIMB
