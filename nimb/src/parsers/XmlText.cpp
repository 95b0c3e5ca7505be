#include "parsers/XmlText.h"

namespace NIMB {
namespace Xml {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isXmlCharacter(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

// The character that starts at `at` and its length in bytes; a length of 0 for a sequence that
// is not UTF-8 (a stray continuation byte, a lead byte that cannot start one, a sequence cut
// short, an overlong form, an encoded surrogate, a value past U+10FFFF).
struct Decoded {
    char32_t character = 0;
    std::size_t length = 0;
};

Decoded decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t character = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        character = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        character = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        character = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {};
    }
    if (text.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(byte)) return {};
        character = (character << 6) | (byte & 0x3F);
    }
    const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
    if (character < smallest || surrogate || character > 0x10FFFF) return {};
    return {character, length};
}

}  // namespace

std::optional<Text::Finding> Text::firstFault(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode(text, at);
        if (decoded.length == 0) return Finding{Fault::InvalidUtf8, at, 0};
        if (!isXmlCharacter(decoded.character)) {
            return Finding{Fault::ForbiddenCharacter, at, decoded.character};
        }
        at += decoded.length;
    }
    return std::nullopt;
}

}  // namespace Xml
}  // namespace NIMB
