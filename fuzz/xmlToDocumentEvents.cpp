// Pushed document changes: every event the reader returns carries the record its action
// names (a document for an entry action, a folder for a folder action, which the listener
// passes over) or has an action it does not know and no record. Only the parser's report of
// text that is not XML is caught inside; a POCO exception other than that is the refusal the
// listener handles.
#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [size](const std::string& reply) {
        std::string message = reply;
        for (const NIMB::RemoteEvent& event : NIMB::XmlParser::xmlToDocumentEvents(message)) {
            if (event.item == nullptr) continue;
            if (event.itemType == NIMB::ItemType::Folder) {
                check(dynamic_cast<const NIMB::Folder*>(event.item.get()) != nullptr,
                      "folder action without a folder");
            } else {
                check(event.itemType == 0 &&
                          dynamic_cast<const NIMB::Document*>(event.item.get()) != nullptr,
                      "document event without a document");
            }
        }
        check(message.size() == size + 15, "the text was not wrapped");
    });
}
