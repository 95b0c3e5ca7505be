/*
 * Runs parseSessionResult over the raw input with fresh outputs; what it stores in them is not
 * checked.
 */
#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        std::uint64_t folderId = 0;
        std::uint64_t documentId = 0;
        std::string sessionId;
        NIMB::XmlParser::parseSessionResult(reply, folderId, documentId, sessionId);
    });
}
