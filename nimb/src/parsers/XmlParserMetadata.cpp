#include <sstream>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

// Bytes refused before any parse. Tab and blank would split the tag; CR and LF would too,
// yet the parser takes them as white space before ">" and accepts "<dc:a\n>", so "a\n" would
// pass and be stored as "a".
bool isRefusedKeyByte(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '<' || c == '>';
}

// Writes the empty test element for `key`, raw, or refuses the key.
bool appendTag(std::ostream& out, const std::string& key) {
    for (const char c : key) {
        if (isRefusedKeyByte(c)) {
            return false;
        }
    }
    out << "<dc:" << key << "></dc:" << key << ">";
    return true;
}

bool isValidXml(const std::string& text) {
    try {
        XmlReading::parseUtf8(text);
        return true;
    } catch (...) {
        return false;
    }
}

// Any prefix binding will do: the parse is there to check "dc:<key>" as a qualified name.
constexpr const char* kCheckOpen = "<root xmlns:dc='hello'>";
constexpr const char* kCheckClose = "</root>";

}  // namespace

std::string XmlParser::saveMetaData(KeyValueMap metadata) {
    return MetaDataMapToXml(std::move(metadata));
}

std::string XmlParser::MetaDataMapToXml(KeyValueMap metadata) {
    std::string xml;
    for (const auto& [key, entry] : metadata) {
        const std::string name = xmlEncode(key, true);
        const char* prefix = entry.second ? "dc:" : "ni:";
        xml.append("<").append(prefix).append(name).append(">");
        xml.append(xmlEncode(entry.first, false));
        xml.append("</").append(prefix).append(name).append(">");
    }
    return xml;
}

std::string XmlParser::xmlEncode(std::string text, bool isKey) {
    // One pass gives the same text as replacing each character in turn with the ampersand
    // first: nothing inserted is ever looked at again, while an entity already in the input
    // has its ampersand escaped once more.
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': encoded += "&amp;"; break;
        case '"': encoded += "&quot;"; break;
        case '<': encoded += "&lt;"; break;
        case '>': encoded += "&gt;"; break;
        case '\'': encoded += "&apos;"; break;
        // A raw carriage return would reach the service as a line feed. A key holding one
        // is refused before it is written.
        case '\r': encoded += isKey ? "\r" : "&#13;"; break;
        case ' ':
        case '.':
        case '-':
        case ':': encoded += isKey ? '_' : c; break;
        default: encoded += c; break;
        }
    }
    return encoded;
}

bool XmlParser::isValidTag(const std::string& key) {
    std::ostringstream out;
    out << kCheckOpen;
    if (!appendTag(out, key)) {
        return false;
    }
    out << kCheckClose;
    return isValidXml(out.str());
}

bool XmlParser::isValidTag(const KeyValueMap& metadata) {
    std::ostringstream out;
    out << kCheckOpen;
    for (const auto& entry : metadata) {
        if (!appendTag(out, entry.first)) {
            return false;
        }
    }
    out << kCheckClose;
    return isValidXml(out.str());
}

}  // namespace NIMB
