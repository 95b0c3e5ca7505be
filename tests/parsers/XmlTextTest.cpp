/*
 * Checks Text::firstFault, which finds the first place in a byte string that XML could not carry.
 * Faults are either malformed UTF-8 or a properly encoded character that XML 1.0 forbids. The
 * table covers malformed input and the boundaries by hand, with the expected position; the loop
 * test then covers every character that has a valid encoding.
 */
#include <cstdint>
#include <ios>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "parsers/XmlText.h"

namespace {

using NIMB::Xml::Text;
using TextFault = Text::Fault;

// offset is a byte position and points at the first byte of the bad sequence: 3 for "caf\xC3".
// character holds the decoded value of a forbidden character and stays 0 for invalid UTF-8, where
// there is none. Since NUL is 0 too, only fault tells the two apart.
struct TextCase {
    const char* name;
    std::string text;
    std::optional<TextFault> fault;  // none: XML can carry the text
    std::size_t offset = 0;
    char32_t character = 0;
};

// Overlong forms hide a character in too many bytes: C0 AF would decode to 0x2F, a slash. ED A0 80
// would give the surrogate 0xD800, and F4 90 80 80 would give 0x110000, one past the end. The NUL
// row passes a length so that the text does not stop at the NUL.
const TextCase kTextCases[] = {
    {"empty", "", {}},
    {"ascii with specials", "a/b/../<c> & 'd' \"e\" %20 ?# \\ ", {}},
    {"tab, line feed, carriage return", "a\tb\nc\rd", {}},
    {"two-byte", "caf\xC3\xA9", {}},
    {"three-byte", "\xE2\x82\xAC and \xEF\xBF\xBD", {}},
    {"four-byte", "\xF0\x9F\x98\x80", {}},
    {"last character before the surrogates", "\xED\x9F\xBF", {}},
    {"first character after the surrogates", "\xEE\x80\x80", {}},
    {"highest character", "\xF4\x8F\xBF\xBF", {}},
    {"delete and C1 controls", "\x7F\xC2\x80\xC2\x9F", {}},
    {"NUL inside", std::string("ab\0c", 4), TextFault::ForbiddenCharacter, 2, 0},
    {"other C0 control", "ab\x01", TextFault::ForbiddenCharacter, 2, 1},
    {"escape", "\x1B[0m", TextFault::ForbiddenCharacter, 0, 0x1B},
    {"U+FFFE", "x\xEF\xBF\xBE", TextFault::ForbiddenCharacter, 1, 0xFFFE},
    {"U+FFFF", "\xEF\xBF\xBF", TextFault::ForbiddenCharacter, 0, 0xFFFF},
    {"stray continuation byte", "a\x80", TextFault::InvalidUtf8, 1},
    {"bytes that never start a sequence", "\xFF\xFE invalid", TextFault::InvalidUtf8, 0},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", TextFault::InvalidUtf8, 0},
    {"overlong slash (2 bytes)", "\xC0\xAF", TextFault::InvalidUtf8, 0},
    {"overlong C1 lead", "\xC1\xBF", TextFault::InvalidUtf8, 0},
    {"overlong slash (3 bytes)", "ok\xE0\x80\xAF", TextFault::InvalidUtf8, 2},
    {"overlong (4 bytes)", "\xF0\x8F\xBF\xBF", TextFault::InvalidUtf8, 0},
    {"overlong NUL", "\xC0\x80", TextFault::InvalidUtf8, 0},
    {"truncated two-byte at the end", "caf\xC3", TextFault::InvalidUtf8, 3},
    {"truncated three-byte at the end", "\xE2\x82", TextFault::InvalidUtf8, 0},
    {"truncated four-byte inside", "\xF0\x9F\x98 x", TextFault::InvalidUtf8, 0},
    {"lead byte followed by ASCII", "\xC3(", TextFault::InvalidUtf8, 0},
    {"high surrogate", "\xED\xA0\x80", TextFault::InvalidUtf8, 0},
    {"low surrogate", "a\xED\xBF\xBF", TextFault::InvalidUtf8, 1},
    {"surrogate pair encoded separately", "\xED\xA0\xBD\xED\xB8\x80", TextFault::InvalidUtf8, 0},
    {"past U+10FFFF", "\xF4\x90\x80\x80", TextFault::InvalidUtf8, 0},
    {"first fault wins", "\x01\xFF", TextFault::ForbiddenCharacter, 0, 1},
};

TEST(XmlText, FindsTheFirstFaultOrNone) {
    for (const TextCase& c : kTextCases) {
        const auto finding = Text::firstFault(c.text);
        // Rows without a fault end here, because there is no finding to dereference below.
        if (!c.fault) {
            EXPECT_FALSE(finding) << c.name;
            continue;
        }
        ASSERT_TRUE(finding) << c.name;
        EXPECT_EQ(finding->fault, *c.fault) << c.name;
        EXPECT_EQ(finding->offset, c.offset) << c.name;
        EXPECT_EQ(finding->character, c.character) << c.name;
    }
}

TEST(XmlText, AcceptsEveryCharacterXmlAllowsAndNothingElse) {
    // Every character, encoded in its shortest form, against the XML 1.0 character rule.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no valid UTF-8 form; the table above covers them as invalid bytes.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text;
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            // For 0xE9 the top bits give C3 and the low six bits give A9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For 0x20AC the three groups give E2 82 AC.
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // For 0x1F600 the four groups give F0 9F 98 80.
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
        // This leaves out the control characters below 0x20 other than tab, line feed and carriage
        // return, and also 0xFFFE and 0xFFFF.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        const auto finding = Text::firstFault(text);
        ASSERT_EQ(!finding, allowed) << std::hex << static_cast<std::uint32_t>(c);
        if (finding) {
            // The bytes are well formed, so InvalidUtf8 would be a wrong reason even for a
            // forbidden character.
            ASSERT_EQ(finding->fault, TextFault::ForbiddenCharacter);
            ASSERT_EQ(finding->character, c);
        }
    }
}

}  // namespace
