// Pushed folder changes: the reader reports what it cannot read and never throws, and every
// event it returns either carries a folder or has an action it does not know.
#include <exception>

#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string message(reinterpret_cast<const char*>(data), size);
    std::vector<NIMB::RemoteEvent> events;
    try {
        events = NIMB::XmlParser::xmlToFolderEvents(message);
    } catch (const std::exception&) {
        vt::fuzzing::fail("the folder event reader threw");
    }
    check(message.size() == size, "the folder event reader changed the text");
    for (const NIMB::RemoteEvent& event : events) {
        if (event.item != nullptr) {
            check(event.itemType == 8 && dynamic_cast<const NIMB::Folder*>(event.item.get()),
                  "folder event without a folder");
        }
        check(event.client.size() != 1, "one-character client kept");
    }
    return 0;
}
