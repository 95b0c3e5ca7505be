// The document side of a share listing: Atom entries in feeds, merged by id.
#include <set>

#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        std::set<std::uint64_t> ids;
        for (const NIMB::Document& document :
             NIMB::XmlParser::parseListShareDocumentsXml(reply, 1)) {
            check(ids.insert(document.id).second, "a document is listed twice");
            check(document.ownerId == 0, "a shared document got an owner");
        }
    });
}
