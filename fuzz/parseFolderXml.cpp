// Both forms of the folder-tree reader over one reply.
#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        const auto listed = NIMB::XmlParser::parseFolderXml(reply, 1, 2);
        for (const NIMB::Folder& folder : listed) {
            check(!folder.name.empty(), "a nameless folder was listed");
            check(folder.ownerId == 2 && folder.itemType == 8, "owner or item type not set");
        }
        const auto events = NIMB::XmlParser::parseFolderXml(reply, 0, 1, 3, "home");
        // The event walk covers the outer element and everything below it, and keeps
        // nameless folders: it never lists fewer.
        check(events.size() >= listed.size(), "event form lists fewer folders");
        for (const NIMB::Folder& folder : events) {
            check(folder.rootFolderId == 3, "event folder without root folder id");
        }
    });
}
