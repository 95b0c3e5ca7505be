/*
 * One loop serves both public functions, and a flag decides only whether tab and line feed are
 * written as character references. Escaping neither validates nor repairs: other control
 * characters and malformed UTF-8 are copied through unchanged.
 */
#include "parsers/XmlUtils.h"

namespace NIMB {
namespace Xml {

namespace {

std::string escapedText(const std::string& text, bool attribute) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\r': escaped += "&#13;"; break;
        case '\t': escaped += attribute ? "&#9;" : "\t"; break;
        case '\n': escaped += attribute ? "&#10;" : "\n"; break;
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        // Bytes of multi-byte UTF-8 characters land here intact, since they are all 0x80 or above.
        default: escaped += c; break;
        }
    }
    return escaped;
}

}  // namespace

std::string Utils::escapeXml(const std::string& text) { return escapedText(text, false); }

std::string Utils::escapeXmlAttribute(const std::string& text) { return escapedText(text, true); }

}  // namespace Xml
}  // namespace NIMB
