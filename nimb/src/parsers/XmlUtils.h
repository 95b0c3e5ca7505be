#pragma once

#include <string>

namespace NIMB {
namespace Xml {

class Utils {
public:
    // Replaces the five XML special characters in one pass, for texts placed in element
    // content or single-quoted attributes of request bodies. An entity already in the input is
    // escaped again ("&amp;" -> "&amp;amp;"): callers pass raw text, never pre-escaped text.
    static std::string escapeXml(const std::string& text);
};

}  // namespace Xml
}  // namespace NIMB
