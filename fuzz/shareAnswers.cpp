// The small share answers (new share id, deletion message, access-list tag) over one reply,
// and the access bits over the reply cut into four texts.
#include <cctype>

#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t quarter = text.size() / 4;
    NIMB::XmlParser::convertACL(text.substr(0, quarter), text.substr(quarter, quarter),
                                text.substr(2 * quarter, quarter), text.substr(3 * quarter));
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        NIMB::XmlParser::parseShareId(reply);
        NIMB::XmlParser::parseACLTag(reply);
        for (char c : NIMB::XmlParser::parseMessage(reply)) {
            check(!std::isspace(static_cast<unsigned char>(c)), "message is more than one word");
        }
    });
}
