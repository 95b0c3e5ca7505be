// One answer of a push port, as the listener meets it: unwrapped (a text too short for the
// closing is refused with std::length_error, which ends the listener), then read by the folder
// and the document event readers in turn. The unwrapped text is the messages between
// "<response>" and "</response>", never longer than the answer's inside, and without a
// backslash.
#include <stdexcept>

#include "ReaderFuzzing.h"

#include "events/PushAnswer.h"
#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [size](const std::string& body) {
        std::string text;
        try {
            text = NIMB::PushAnswer::unwrap(body);
        } catch (const std::length_error&) {
            check(size < NIMB::PushAnswer::kOpeningLength + NIMB::PushAnswer::kClosingLength,
                  "a long enough answer refused");
            return;
        }
        const std::string opening = "<response>";
        const std::string closing = "</response>";
        check(text.compare(0, opening.size(), opening) == 0, "no opening element");
        check(text.size() >= opening.size() + closing.size() &&
                  text.compare(text.size() - closing.size(), closing.size(), closing) == 0,
              "no closing element");
        const std::size_t inside = text.size() - opening.size() - closing.size();
        check(inside + NIMB::PushAnswer::kOpeningLength + NIMB::PushAnswer::kClosingLength <= size,
              "the unwrapped text grew");
        check(text.find('\\') == std::string::npos, "a backslash left");
        NIMB::XmlParser::xmlToFolderEvents(text);
        NIMB::XmlParser::xmlToDocumentEvents(text);
    });
}
