// The folder side of a share listing: the merge by id and the share entries it records.
#include <set>

#include "ReaderFuzzing.h"

#include <Poco/RegularExpression.h>

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

namespace {
constexpr std::uint64_t kMe = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        // Compiled once per input, outside the loop, as each folder's name is tested against it.
        const Poco::RegularExpression deletedName("__deleted__\\d+__.*");
        std::set<std::uint64_t> ids;
        for (const NIMB::Folder& folder : NIMB::XmlParser::parseListShareFoldersXml(reply, kMe)) {
            check(ids.insert(folder.id).second, "a folder is listed twice");
            Poco::RegularExpression::Match match;
            // This form of match returns the number of matches and searches the whole name, so
            // "x__deleted__5__y" fails the check too.
            check(deletedName.match(folder.name, 0, match) == 0, "a deleted folder is listed");
            check(folder.itemType == 8 && folder.folderName == folder.name, "folder not set up");
            for (const auto& share : folder.shares) {
                // Starts empty for each key of shares, so one id may appear under two keys but not
                // twice under one.
                std::set<std::uint64_t> entryIds;
                for (const NIMB::ShareData& entry : share.second) {
                    check(entryIds.insert(entry.id).second, "an entry is listed twice");
                    // An entry with id 1 must be a user; other ids may be either.
                    check(entry.id != kMe || entry.isUser, "the requesting user listed as a group");
                }
            }
        }
    });
}
