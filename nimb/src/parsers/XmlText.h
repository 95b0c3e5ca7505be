#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace NIMB {
namespace Xml {

// Whether a text can travel inside an XML document at all, escaping aside: it must be valid
// UTF-8 (shortest forms only, no encoded surrogates, nothing above U+10FFFF) and hold only
// characters XML 1.0 allows (tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to
// U+FFFD, U+10000 and above). A text that fails makes the receiving parser refuse the whole
// document, or, stored by a lenient peer, breaks every later document that carries it.
//
// Stateless; safe for concurrent use.
class Text {
public:
    enum class Fault {
        InvalidUtf8,         // a byte sequence that is not UTF-8
        ForbiddenCharacter,  // valid UTF-8, but a character XML cannot carry
    };
    struct Finding {
        Fault fault;
        std::size_t offset;  // of the first byte of the faulty sequence
        char32_t character;  // the forbidden character; 0 for invalid UTF-8
    };

    // The first fault of `text`; none for a text XML can carry. NUL bytes are characters.
    static std::optional<Finding> firstFault(std::string_view text);
};

}  // namespace Xml
}  // namespace NIMB
