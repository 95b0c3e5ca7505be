#pragma once

#include <string>

namespace NIMB {
namespace Xml {

class Utils {
public:
    // Replaces the five XML special characters in one pass, for texts placed in element
    // content of request bodies. An entity already in the input is escaped again ("&amp;" ->
    // "&amp;amp;"): callers pass raw text, never pre-escaped text. A carriage return is written
    // as "&#13;": a parser turns a raw one into a line feed, so the text would change.
    static std::string escapeXml(const std::string& text);
    // The same for a single-quoted attribute value, with tab and line feed written as "&#9;"
    // and "&#10;" too: a parser turns raw ones in an attribute into blanks.
    static std::string escapeXmlAttribute(const std::string& text);
};

}  // namespace Xml
}  // namespace NIMB
