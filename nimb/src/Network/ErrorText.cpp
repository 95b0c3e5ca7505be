#include "Network/ErrorText.h"

namespace NIMB {

std::string ErrorText::clipped(const std::string& text) {
    if (text.size() <= kLongest) {
        return text;
    }
    std::size_t end = kLongest;
    // Back off over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace NIMB
