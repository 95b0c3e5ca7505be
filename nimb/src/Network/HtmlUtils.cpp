#include "Network/HtmlUtils.h"

namespace NIMB {
namespace Html {

namespace {

// Everything is encoded except letters, digits and the listed punctuation.
constexpr std::array<bool, 256> tableKeeping(const char* kept) {
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = !((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'));
    }
    for (const char* c = kept; *c != '\0'; ++c) {
        table[static_cast<unsigned char>(*c)] = false;
    }
    return table;
}

}  // namespace

const char Utils::hex_chars[17] = "0123456789ABCDEF";
const Utils::Table Utils::encoded_chars_rel_uri = tableKeeping("!#$&'()*+,-./:;=?@_~");
const Utils::Table Utils::encoded_chars_rel_uri_part = tableKeeping("!'()*-._~");

std::string Utils::encodeURI(const std::string& text, bool encodeComma) {
    return encode(text.begin(), text.end(), encoded_chars_rel_uri, encodeComma);
}

std::string Utils::encodeURIComponent(const std::string& text) {
    return encode(text.begin(), text.end(), encoded_chars_rel_uri_part, false);
}

std::string Utils::encode(std::string::const_iterator begin, std::string::const_iterator end,
                          const Table& table, bool encodeComma) {
    std::string result;
    result.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = begin; it != end; ++it) {
        const auto b = static_cast<unsigned char>(*it);
        if (table[b] || (encodeComma && b == ',')) {
            result += '%';
            result += hex_chars[b / 16];
            result += hex_chars[b % 16];
        } else {
            result += static_cast<char>(b);
        }
    }
    return result;
}

}  // namespace Html
}  // namespace NIMB
