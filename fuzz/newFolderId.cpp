/*
 * Runs newFolderId over the raw input; its result is not checked.
 */
#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(
        data, size, [](const std::string& reply) { NIMB::XmlParser::newFolderId(reply); });
}
