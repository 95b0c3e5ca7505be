/*
 * Percent-encodes text byte by byte, with one lookup table for each kind of address part.
 * encodeURI and encodeURIComponent run a whole string through encode() and escape every "%".
 * encodeRequestTarget first splits the target at its separators, then passes each piece through
 * encodeKeepingEscapes, which leaves valid escapes alone.
 */
#include "Network/HtmlUtils.h"

#include <cctype>

#include <Poco/Exception.h>

namespace NIMB {
namespace Html {

namespace {

// Everything is encoded except letters, digits and the listed punctuation.
constexpr std::array<bool, 256> tableKeeping(const char* kept) {
    // True means encode. No caller lists "%" as kept, so a plain table lookup always escapes it.
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = !((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'));
    }
    for (const char* c = kept; *c != '\0'; ++c) {
        table[static_cast<unsigned char>(*c)] = false;
    }
    return table;
}

// The cast matters for bytes above 127: isxdigit is undefined for negative values.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Encodes with `table`, except that a "%" that starts a valid escape stays as it is.
std::string encodeKeepingEscapes(const std::string& text, const std::array<bool, 256>& table) {
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // "%2F" passes unchanged, while "%zz" becomes "%25zz" and a trailing "%2" becomes "%252".
        // The two digits after a kept "%" need no special case, since no table encodes letters or
        // digits.
        const bool escape = b == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
        if (table[b] && !escape) {
            result += '%';
            result += hex[b / 16];
            result += hex[b % 16];
        } else {
            result += static_cast<char>(b);
        }
    }
    return result;
}

}  // namespace

const char Utils::hex_chars[17] = "0123456789ABCDEF";
const Utils::Table Utils::encoded_chars_rel_uri = tableKeeping("!#$&'()*+,-./:;=?@_~");
const Utils::Table Utils::encoded_chars_rel_uri_part = tableKeeping("!'()*-._~");
// What a path segment and a query name or value may hold as it is; "&" and "=" separate the
// query's parts, so inside one they are encoded.
const Utils::Table Utils::encoded_chars_path_segment = tableKeeping("-._~!$&'()*+,;=:@");
const Utils::Table Utils::encoded_chars_query_part = tableKeeping("-._~!$'()*+,;:@/?");

// An existing escape is encoded again: "%2F" becomes "%252F". With encodeComma, "a,b" becomes
// "a%2Cb".
std::string Utils::encodeURI(const std::string& text, bool encodeComma) {
    return encode(text.begin(), text.end(), encoded_chars_rel_uri, encodeComma);
}

std::string Utils::encodeURIComponent(const std::string& text) {
    return encode(text.begin(), text.end(), encoded_chars_rel_uri_part, false);
}

std::string Utils::encodeRequestTarget(const std::string& target) {
    const std::size_t queryStart = target.find('?');
    const std::string path = target.substr(0, queryStart);
    std::string result;
    // The "<=" lets the empty segment after a final "/" have its turn. Empty segments are kept, so
    // "/a//b/" comes out with all its slashes.
    for (std::size_t begin = 0; begin <= path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(begin, end - begin);
        if (segment == "." || segment == "..") {
            throw Poco::InvalidArgumentException("Dot segment in a request path", segment);
        }
        result += encodeKeepingEscapes(segment, encoded_chars_path_segment);
        if (end < path.size()) result += '/';
        begin = end + 1;
    }
    // A target without "?" ends here; one that ends in "?" keeps it, followed by an empty query.
    if (queryStart == std::string::npos) return result;
    result += '?';
    const std::string query = target.substr(queryStart + 1);
    for (std::size_t begin = 0; begin <= query.size();) {
        std::size_t end = query.find('&', begin);
        if (end == std::string::npos) end = query.size();
        const std::string parameter = query.substr(begin, end - begin);
        // Only the first "=" separates name from value; later ones are encoded, so "a=b=c" becomes
        // "a=b%3Dc". A name without "=" gets none added.
        const std::size_t equals = parameter.find('=');
        result += encodeKeepingEscapes(parameter.substr(0, equals), encoded_chars_query_part);
        if (equals != std::string::npos) {
            result += '=';
            result += encodeKeepingEscapes(parameter.substr(equals + 1), encoded_chars_query_part);
        }
        if (end < query.size()) result += '&';
        begin = end + 1;
    }
    return result;
}

std::string Utils::encode(std::string::const_iterator begin, std::string::const_iterator end,
                          const Table& table, bool encodeComma) {
    std::string result;
    result.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = begin; it != end; ++it) {
        const auto b = static_cast<unsigned char>(*it);
        if (table[b] || (encodeComma && b == ',')) {
            // The high half of the byte comes first: 0xC3 gives 12 and 3, hence "%C3".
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
