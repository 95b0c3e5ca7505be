/*
 * Tells whether a text is well-formed UTF-8 holding only characters XML can carry; an empty text
 * passes.
 */
#include <string>

#include <Poco/UTF8Encoding.h>

#include "LocalService.h"

namespace vt::testing {

namespace {

bool isXmlCharacter(int c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

bool isXmlText(const std::string& text) {
    const Poco::UTF8Encoding utf8;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const int size = static_cast<int>(text.size());
    for (int at = 0; at < size;) {
        // isLegal refuses overlong forms, encoded surrogates and values past U+10FFFF.
        const int length = utf8.sequenceLength(bytes + at, size - at);
        // A character cut off by the end of the text, such as a final lone 0xE2 that calls for
        // three bytes, is refused before isLegal could read past the end.
        if (length <= 0 || length > size - at ||
            !Poco::UTF8Encoding::isLegal(bytes + at, length)) {
            return false;
        }
        if (!isXmlCharacter(utf8.convert(bytes + at))) return false;
        at += length;
    }
    return true;
}

}  // namespace vt::testing
