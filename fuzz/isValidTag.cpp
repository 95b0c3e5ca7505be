// The key check: the map form agrees with the single form, and a key that passes can be
// written and parsed as an element name.
#include "ReaderFuzzing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

using NIMB::XmlParser;
using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    NIMB::KeyValueMap metadata;
    bool allValid = true;
    while (input.remaining_bytes() > 0 && metadata.size() < 8) {
        const std::string key = input.ConsumeRandomLengthString(64);
        const bool valid = XmlParser::isValidTag(key);
        if (valid) {
            check(!key.empty() && key.find_first_of("\t\n\r /<>:") == std::string::npos,
                  "a key with a refused character passed");
            // Written raw, as the check writes it; the parse must take it.
            try {
                NIMB::XmlReading::parseUtf8("<r xmlns:dc='urn:x'><dc:" + key + "/></r>");
            } catch (const Poco::Exception&) {
                vt::fuzzing::fail("a key that passed does not parse");
            }
        }
        allValid = allValid && valid;
        metadata[key] = {"", true};
    }
    check(XmlParser::isValidTag(metadata) == allValid, "the map check differs from the key checks");
    return 0;
}
