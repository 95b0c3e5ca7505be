// The fault reader's text form must read exactly what a full parse and the document form
// read, the shortcut for bodies that cannot hold a fault included.
#include "ReaderFuzzing.h"

#include <Poco/XML/XMLException.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        const NIMB::Fault fault = NIMB::XmlParser::parseForError(reply);
        NIMB::Fault expected;
        try {
            expected = NIMB::XmlParser::parseForError(NIMB::XmlReading::parse(reply));
        } catch (const Poco::XML::XMLException&) {
            expected = NIMB::Fault();
        }
        check(fault.faultcode == expected.faultcode && fault.faultstring == expected.faultstring &&
                  fault.number == expected.number && fault.code == expected.code &&
                  fault.description == expected.description && fault.detail == expected.detail,
              "text form differs from the document form");
    });
}
