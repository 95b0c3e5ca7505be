#include "model/DocumentEntry.h"

#include "model/EndpointXml.h"
#include "push/PushMessages.h"

namespace vt::testing {

std::string DocumentEntry::xml(const StorageModel::DocumentRecord& document) {
    using Xml = EndpointXml;
    std::string entry =
        "<atom:entry><atom:id>urn:vt:document:" + std::to_string(document.id) + "</atom:id><atom:title>" +
        Xml::escaped(document.fields.name) + "</atom:title><atom:published>" +
        Xml::isoTime(document.created) + "</atom:published><atom:updated>" +
        Xml::isoTime(document.updated) +
        "</atom:updated><atom:link rel='edit-media' href='/v1/documents/" + std::to_string(document.folderId) +
        "/" + std::to_string(document.id) + "/1' length='" + std::to_string(document.fields.length) + "' type='" +
        Xml::escaped(document.fields.mimeType) + "'/><dc:folder>" + std::to_string(document.folderId) +
        "</dc:folder><dc:document>" + std::to_string(document.id) + "</dc:document>";
    for (const auto& [key, value] : document.fields.metadata) {
        const std::string prefix = value.second ? "dc:" : "ni:";
        entry += "<" + prefix + key + ">" + Xml::escaped(value.first) + "</" + prefix + key + ">";
    }
    return entry + "</atom:entry>";
}

std::string DocumentEntry::change(const std::string& action, bool moving, const std::string& client,
                                  const StorageModel::DocumentRecord& document) {
    return PushMessages::documentChange(action, moving, client, xml(document));
}

}  // namespace vt::testing
