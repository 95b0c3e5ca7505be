#pragma once

#include <array>
#include <string>

namespace NIMB {
namespace Html {

// Percent-encoding of text for request addresses, with the character sets of the ECMAScript
// functions of the same names. Works on bytes: UTF-8 is encoded byte by byte, never decoded.
// Stateless; safe for concurrent use.
class Utils {
public:
    // For a whole address or path. `encodeComma` also encodes the comma, which the table
    // otherwise leaves alone.
    static std::string encodeURI(const std::string& text, bool encodeComma);
    // For one component (a path segment or a query value).
    static std::string encodeURIComponent(const std::string& text);

private:
    using Table = std::array<bool, 256>;  // true: the byte is encoded

    static std::string encode(std::string::const_iterator begin, std::string::const_iterator end,
                              const Table& table, bool encodeComma);

    static const char hex_chars[17];
    static const Table encoded_chars_rel_uri;
    static const Table encoded_chars_rel_uri_part;
};

}  // namespace Html
}  // namespace NIMB
