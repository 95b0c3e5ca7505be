/*
 * Checks a call's texts before they are sent and turns the first unfit one into a client-side
 * error naming the argument; nullopt means that nothing was refused. Plain texts face only the
 * UTF-8 and XML character check, while a header text must first be free of control characters and
 * outer blanks. The functions share no state.
 */
#include "vtr/detail/TextRefusal.h"

#include <cstdio>

#include "parsers/XmlParser.h"
#include "parsers/XmlText.h"
#include "vtr/ErrorCodes.h"

namespace vtr::detail {

namespace {

constexpr const char* kRefusedReason = "Client Error";

std::string named(const CallText& text) { return "The argument '" + text.argument + "'"; }

// "U+0001", "U+FFFE".
std::string codePoint(char32_t c) {
    // Pads to at least four digits, so 0x1 gives U+0001 and 0x1F600 gives U+1F600; a 32-bit value
    // needs at most 11 bytes with the terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "U+%04X", static_cast<unsigned>(c));
    return digits;
}

std::optional<delegate::Error> refusalOf(const CallText& text) {
    using NIMB::Xml::Text;
    const auto finding = Text::firstFault(text.text);
    if (!finding) return std::nullopt;
    const std::string at = std::to_string(finding->offset);
    if (finding->fault == Text::Fault::InvalidUtf8) {
        return delegate::Error(errorCodes::kInvalidText, kRefusedReason,
                               named(text) + " is not valid UTF-8 (at byte " + at + ").");
    }
    return delegate::Error(errorCodes::kInvalidText, kRefusedReason,
                           named(text) + " holds " + codePoint(finding->character) +
                               " at byte " + at + ", a character XML cannot carry.");
}

bool isControl(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // controls.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::optional<delegate::Error> uncarriedText(const std::vector<CallText>& texts) {
    for (const CallText& text : texts) {
        if (auto refusal = refusalOf(text)) return refusal;
    }
    return std::nullopt;
}

std::optional<delegate::Error> uncarriedHeaderText(const CallText& text) {
    for (std::size_t at = 0; at < text.text.size(); ++at) {
        if (isControl(text.text[at])) {
            return delegate::Error(errorCodes::kTransferFailed, kRefusedReason,
                                   named(text) + " holds a control character at byte " +
                                       std::to_string(at) + ", which its header cannot carry.");
        }
    }
    // A header's value is read without its outer blanks: the name would be stored without them.
    const std::string_view value = text.text;
    // Only the space is tested, since the loop above has already refused tabs; the empty check
    // guards front() and back().
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) {
        return delegate::Error(errorCodes::kTransferFailed, kRefusedReason,
                               named(text) + " begins or ends with a blank, which its header "
                                             "cannot carry.");
    }
    return refusalOf(text);
}

std::vector<CallText> keyValueTexts(const KeyValues& keyValues) {
    std::vector<CallText> texts;
    for (const auto& [key, value] : keyValues) {
        // One key that is no valid tag discards the texts gathered so far too, leaving
        // uncarriedText nothing to refuse.
        if (!NIMB::XmlParser::isValidTag(key)) return {};
        texts.push_back({"keyValues[\"" + key + "\"]", value.first});
    }
    return texts;
}

}  // namespace vtr::detail
