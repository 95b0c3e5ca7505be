// The web-share list and single readers agree: the single one reads the list's first entry,
// or reports the missing web share exactly when the list is empty.
#include <stdexcept>

#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

namespace {

void checkCodes(const NIMB::WebShare& share) {
    check(share.visibility >= 1 && share.visibility <= 4, "visibility out of range");
    check(share.access <= 3, "access out of range");
    for (const NIMB::Folder& folder : share.folders) {
        check(folder.ownerId == 9 && folder.itemType == 8, "web-share folder not set up");
    }
    for (const NIMB::Document& document : share.documents) {
        check(document.ownerId == 9 && document.itemType == 4, "web-share document not set up");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        const auto shares = NIMB::XmlParser::xmlToWebshares(reply, 9);
        for (const NIMB::WebShare& share : shares) {
            checkCodes(share);
        }
        try {
            const NIMB::WebShare first = NIMB::XmlParser::xmlToWebshare(reply, 9);
            check(!shares.empty() && first.id == shares.front().id, "single and list differ");
        } catch (const std::runtime_error& error) {
            check(shares.empty(), "missing web share reported for a non-empty list");
            check(std::string(error.what()) == "[WebShareParser] Missing webshare", "wrong text");
        }
    });
}
