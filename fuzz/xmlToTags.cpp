/*
 * Reads the input as a list of tags and checks the fixed fields of each record and the flag on
 * each of its key values.
 */
#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        for (const NIMB::Tag& tag : NIMB::XmlParser::xmlToTags(reply)) {
            check(tag.itemType == 16 && tag.lowerName.empty(), "tag record not as built");
            for (const auto& entry : tag.keyValues()) {
                // The value is itself a pair; its second half is the indexed flag.
                check(entry.second.second, "a tag key that is not indexed");
            }
        }
    });
}
