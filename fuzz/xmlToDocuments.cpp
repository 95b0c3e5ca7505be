// xmlToDocuments and xmlToFolderDocuments read the same entries: every entry is one record
// of the first, and exactly one folder or document of the second.
#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        const auto documents = NIMB::XmlParser::xmlToDocuments(reply);
        const auto split = NIMB::XmlParser::xmlToFolderDocuments(reply, 9);
        check(documents.size() == split.first.size() + split.second.size(),
              "the two readers see different entries");
        for (const NIMB::Folder& folder : split.first) {
            check(folder.id != 0 && folder.ownerId == 9, "folder entry without id or owner");
        }
        for (const NIMB::Document& document : split.second) {
            check(document.objectType >= 0 && document.objectType <= 2, "object type out of range");
        }
    });
}
