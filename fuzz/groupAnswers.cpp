// Every group reader over one answer: the membership message, join requests, members, a new
// group, a group search feed and a role listing. Readers refuse an answer with a POCO
// exception, each on its own so that one refusal does not hide the others; whatever they
// return keeps the shapes the group handlers rely on.
#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vt::fuzzing::readReply(data, size, [](const std::string& answer) {
        const std::string message = NIMB::XmlParser::parseGroupMessage(answer);
        check(message.find('\n') == std::string::npos, "line feed left in the message");
    });
    vt::fuzzing::readReply(data, size, [](const std::string& answer) {
        NIMB::XmlParser::parseRequest(answer);
    });
    vt::fuzzing::readReply(data, size, [](const std::string& answer) {
        for (const NIMB::Member& member : NIMB::XmlParser::parseGroupMembers(answer)) {
            check(member.id != 0, "member with id 0");
            check(member.visibility == "public", "member visibility not public");
            if (member.bannedBy == 0) {
                check(member.bannedDate == 0 && member.bannedReason.empty(),
                      "ban fields kept for a member nobody banned");
            }
        }
    });
    vt::fuzzing::readReply(data, size, [](const std::string& answer) {
        const auto groups = NIMB::XmlParser::newGroupId(answer);
        check(groups.size() <= 1, "more than one new group");
        check(groups.empty() || groups.front().parentId == 0, "new group with a parent");
    });
    vt::fuzzing::readReply(data, size, [](const std::string& answer) {
        for (const NIMB::Group& group : NIMB::XmlParser::parseSearchGroups(answer)) {
            check(group.id != 0, "found group with id 0");
        }
    });
    vt::fuzzing::readReply(data, size, [](const std::string& answer) {
        NIMB::XmlParser::parseGroupXml(answer);
    });
    return 0;
}
