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
    // For a request target that a caller wrote ("/v1/x/y?name=value"): each path segment and
    // each query name and value is encoded on its own, so that no byte of it can end the
    // request line, start a header, or begin a fragment. What is already a valid escape
    // ("%2F") is kept, so a target the caller encoded arrives unchanged. Throws
    // Poco::InvalidArgumentException for a "." or ".." segment: such a target names another
    // place than it spells.
    static std::string encodeRequestTarget(const std::string& target);

private:
    using Table = std::array<bool, 256>;  // true: the byte is encoded

    static std::string encode(std::string::const_iterator begin, std::string::const_iterator end,
                              const Table& table, bool encodeComma);

    static const char hex_chars[17];
    static const Table encoded_chars_rel_uri;
    static const Table encoded_chars_rel_uri_part;
    static const Table encoded_chars_path_segment;
    static const Table encoded_chars_query_part;
};

}  // namespace Html
}  // namespace NIMB
