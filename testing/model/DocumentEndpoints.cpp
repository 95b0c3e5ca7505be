#include "model/DocumentEndpoints.h"

#include <algorithm>
#include <cstdlib>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Timestamp.h>

#include "ServiceContract.h"
#include "model/DocumentEntry.h"
#include "model/EndpointXml.h"

namespace vt::testing {

namespace {

using Xml = EndpointXml;
using Body = EndpointXml::Body;

using Poco::XML::Element;
using Metadata = StorageModel::Metadata;

const std::string kAtom = "http://www.w3.org/2005/Atom";

// The response element of `action` in an envelope, declaring what the entries use.
Reply answerDeclaringNoIndex(const std::string& action, const std::string& content) {
    return Reply{200,
                 "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                 "<SOAP-ENV:Body><nmb:" + action + "Response xmlns:nmb=\"" +
                     ServiceContract::kServiceNamespace + "\" xmlns:atom=\"" + kAtom +
                     "\" xmlns:dc=\"" + ServiceContract::kDirectoryNamespace + "\" xmlns:ni=\"" +
                     ServiceContract::kNoIndexNamespace + "\">" + content + "</nmb:" + action +
                     "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>"};
}

// The metadata elements of an entry, by namespace; the local names in `skipped` are the
// entry's own directory elements, not keys.
Metadata metadataOf(const Element& entry, const std::vector<std::string>& skipped = {}) {
    Metadata metadata;
    for (Poco::XML::Node* node = entry.firstChild(); node != nullptr; node = node->nextSibling()) {
        if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE) {
            continue;
        }
        const bool indexed = node->namespaceURI() == ServiceContract::kDirectoryNamespace;
        if (!indexed && node->namespaceURI() != ServiceContract::kNoIndexNamespace) {
            continue;
        }
        const bool own =
            std::find(skipped.begin(), skipped.end(), node->localName()) != skipped.end();
        if (indexed && own) {
            continue;
        }
        metadata[node->localName()] = {node->innerText(), indexed};
    }
    return metadata;
}

std::string streamEntryXml(std::uint64_t folderId, std::uint64_t documentId,
                           const DocumentEndpoints::Stream& stream) {
    return "<atom:entry><atom:id>urn:vt:stream:" + std::to_string(documentId) + ":" + std::to_string(stream.streamId) +
           "</atom:id><atom:title>" + Xml::escaped(stream.fields.name) +
           "</atom:title><atom:published>" + Xml::isoTime(stream.created) +
           "</atom:published><atom:updated>" + Xml::isoTime(stream.created) +
           "</atom:updated><atom:link rel='alternate' href='/v1/documents/" + std::to_string(folderId) + "/" +
           std::to_string(documentId) + "/" + std::to_string(stream.streamId) + "' length='" + std::to_string(stream.fields.length) +
           "' type='" + Xml::escaped(stream.fields.mimeType) + "'/><dc:stream>" +
           std::to_string(stream.streamId) + "</dc:stream></atom:entry>";
}

Reply noDocument(std::uint64_t folderId, std::uint64_t documentId) {
    return Xml::fault(404, "Document not found",
                 "No document " + std::to_string(documentId) + " in " + std::to_string(folderId));
}

const std::vector<std::string>& documentActions() {
    static const std::vector<std::string> actions = {
        "createDocument", "saveMetadata", "renameDocument", "deleteDocument",
        "moveDocument",   "copyDocument", "getStreams"};
    return actions;
}

}  // namespace

std::shared_ptr<DocumentEndpoints> DocumentEndpoints::attach(
    LocalService& service, std::shared_ptr<StorageModel> storage) {
    std::shared_ptr<DocumentEndpoints> endpoints(
        new DocumentEndpoints(service, std::move(storage)));
    service.route(
        [endpoints](const RecordedRequest& request) { return endpoints->answer(request); });
    return endpoints;
}

DocumentEndpoints::DocumentEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage)
    : service_(service), storage_(std::move(storage)) {}

// --- Test-facing set-up ------------------------------------------------------------------

std::uint64_t DocumentEndpoints::addStream(std::uint64_t documentId, NewStream fields) {
    std::lock_guard<std::mutex> lock(documentsMutex_);
    std::vector<Stream>& streams = streams_[documentId];
    const std::uint64_t streamId = streams.empty() ? 2 : streams.back().streamId + 1;
    streams.push_back(Stream{streamId, std::move(fields), ++clock_});
    return streamId;
}

std::vector<DocumentEndpoints::Stream> DocumentEndpoints::streams(std::uint64_t documentId) const {
    std::lock_guard<std::mutex> lock(documentsMutex_);
    const auto found = streams_.find(documentId);
    return found == streams_.end() ? std::vector<Stream>() : found->second;
}

std::vector<DocumentEndpoints::Session> DocumentEndpoints::sessions() const {
    std::lock_guard<std::mutex> lock(documentsMutex_);
    return sessions_;
}

// --- Dispatch ----------------------------------------------------------------------------

std::optional<Reply> DocumentEndpoints::answer(const RecordedRequest& request) {
    const std::string action = request.soapAction();
    const auto& actions = documentActions();
    const bool soap = request.method == "POST" &&
                      std::find(actions.begin(), actions.end(), action) != actions.end();
    // "/v1/documents/<folder>/<document>/session"
    const std::string path = request.uri.substr(0, request.uri.find('?'));
    Poco::StringTokenizer segments(path, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    const bool session = action.empty() && request.method == "GET" && segments.count() == 5 &&
                         segments[0] == "v1" && segments[1] == "documents" &&
                         segments[4] == "session";
    if (!soap && !session) {
        return std::nullopt;
    }
    if (!request.authenticated || !storage_->user(request.authenticatedUser)) {
        Reply refusal{401, "", ""};
        refusal.headers.emplace_back("WWW-Authenticate",
                                     "Digest " + service_.challengeParameters());
        return refusal;
    }
    if (session) {
        return openSession(Xml::number(segments[2]), Xml::number(segments[3]),
                           request.authenticatedUser);
    }
    try {
        const std::string client = request.header("X-Client-Id").value_or("");
        if (action == "createDocument") return createDocument(request.body, client);
        if (action == "saveMetadata") return saveMetadata(request.body);
        if (action == "renameDocument") return renameDocument(request.body, client);
        if (action == "deleteDocument") return deleteDocument(request.body, client);
        if (action == "getStreams") return getStreams(request.body);
        return moveOrCopy(action, request.body, client);
    } catch (const Poco::Exception& error) {
        return Xml::fault(400, "Malformed request", error.displayText());
    }
}

std::optional<StorageModel::DocumentRecord> DocumentEndpoints::named(
    std::uint64_t folderId, const std::string& name) const {
    return storage_->documentNamed(folderId, name);
}

// --- Documents ---------------------------------------------------------------------------

Reply DocumentEndpoints::createDocument(const std::string& text, const std::string& client) {
    const Body body(text);
    const std::uint64_t folderId = body.id("folder");
    const Element* entry = body.first("atom:entry");
    if (entry == nullptr) {
        return Xml::fault(400, "Malformed request", "No atom:entry");
    }
    const std::string name = body.text("atom:title");
    const Metadata metadata = metadataOf(*entry);
    const auto folder = storage_->container(folderId);
    if (!folder || folder->deleted) {
        return Xml::fault(404, "Folder not found", "No folder " + std::to_string(folderId));
    }
    if (name.empty()) {
        return Xml::fault(400, "Invalid name", "A document needs a name");
    }
    if (const auto existing = named(folderId, name)) {
        if (body.text("overwrite") != "1") {
            return Xml::fault(409, "Document exists", "A document named " + name + " exists");
        }
        const auto replaced = storage_->editDocument(
            existing->id,
            [&metadata](StorageModel::DocumentRecord& document) {
                document.fields.metadata = metadata;
                return true;
            },
            [](const StorageModel::DocumentRecord& stored) {
                return DocumentEntry::change("replaceEntry", false, "", stored);
            });
        if (replaced) {
            return answerDeclaringNoIndex("createDocument", DocumentEntry::xml(*replaced));
        }
    }
    const std::uint64_t documentId =
        storage_->addDocument(folderId, {name, "application/octet-stream", 0, metadata});
    const auto created = storage_->editDocument(
        documentId, [](const StorageModel::DocumentRecord&) { return false; },
        [&](const StorageModel::DocumentRecord& stored) {
            return DocumentEntry::change("addEntry", false, client, stored);
        });
    return answerDeclaringNoIndex("createDocument", DocumentEntry::xml(*created));
}

Reply DocumentEndpoints::saveMetadata(const std::string& text) {
    const Body body(text);
    const std::uint64_t folderId = body.id("folder");
    const std::uint64_t documentId = body.id("document");
    const Element* entry = body.first("atom:entry");
    if (entry == nullptr) {
        return Xml::fault(400, "Malformed request", "No atom:entry");
    }
    const std::string name = body.text("atom:title");
    const Element* link = body.first("atom:link");
    const std::string type = link == nullptr ? std::string() : link->getAttribute("type");
    const std::uint64_t length = link == nullptr ? 0 : Xml::number(link->getAttribute("length"));
    // The entry names its document in the directory namespace too; those are not keys.
    const Metadata metadata = metadataOf(*entry, {"folder", "document"});
    bool found = false;
    const auto save = [&](StorageModel::DocumentRecord& document) {
        found = document.folderId == folderId;
        if (!found) {
            return false;
        }
        if (!name.empty()) {
            document.fields.name = name;
        }
        if (!type.empty()) {
            document.fields.mimeType = type;
        }
        document.fields.length = length;
        document.fields.metadata = metadata;
        return true;
    };
    const auto saved = storage_->editDocument(
        documentId, save, [&](const StorageModel::DocumentRecord& stored) {
            // A change of the document's data names no client: one naming its client would
            // be a rename.
            return found ? DocumentEntry::change("replaceEntry", false, "", stored) : std::string();
        });
    if (!saved || !found) {
        return noDocument(folderId, documentId);
    }
    return answerDeclaringNoIndex("saveMetadata", DocumentEntry::xml(*saved));
}

Reply DocumentEndpoints::renameDocument(const std::string& text, const std::string& client) {
    const Body body(text);
    const std::uint64_t folderId = body.id("folder");
    const std::uint64_t documentId = body.id("document");
    const std::string newName = body.text("newName");
    if (newName.empty()) {
        return Xml::fault(400, "Invalid name", "A document needs a name");
    }
    const auto taken = named(folderId, newName);
    if (taken && taken->id != documentId) {
        return Xml::fault(409, "Document exists", "A document named " + newName + " exists");
    }
    bool found = false;
    storage_->editDocument(
        documentId,
        [&](StorageModel::DocumentRecord& document) {
            found = document.folderId == folderId;
            if (found) {
                document.fields.name = newName;
            }
            return found;
        },
        [&](const StorageModel::DocumentRecord& stored) {
            return found ? DocumentEntry::change("replaceEntry", false, client, stored) : std::string();
        });
    if (!found) {
        return noDocument(folderId, documentId);
    }
    return answerDeclaringNoIndex("renameDocument", "SUCCESS");
}

Reply DocumentEndpoints::deleteDocument(const std::string& text, const std::string& client) {
    const Body body(text);
    const std::uint64_t folderId = body.id("folder");
    const std::uint64_t documentId = body.id("document");
    bool found = false;
    storage_->editDocument(
        documentId,
        [&](StorageModel::DocumentRecord& document) {
            found = document.remove = document.folderId == folderId;
            return false;
        },
        [&](const StorageModel::DocumentRecord& removed) {
            return found ? DocumentEntry::change("removeEntry", false, client, removed) : std::string();
        });
    if (!found) {
        return noDocument(folderId, documentId);
    }
    {
        std::lock_guard<std::mutex> lock(documentsMutex_);
        streams_.erase(documentId);
    }
    return answerDeclaringNoIndex("deleteDocument", "SUCCESS");
}

Reply DocumentEndpoints::moveOrCopy(const std::string& action, const std::string& text,
                                    const std::string& client) {
    const Body body(text);
    const std::uint64_t sourceFolderId = body.id("srcFolder");
    const std::uint64_t targetFolderId = body.id("dstFolder");
    const std::string sourceName = body.text("srcDocument");
    std::string targetName = body.text("dstDocument");
    if (targetName.empty()) {
        targetName = sourceName;
    }
    const auto source = named(sourceFolderId, sourceName);
    if (!source) {
        return Xml::fault(404, "Document not found",
                     "No document named " + sourceName + " in " + std::to_string(sourceFolderId));
    }
    // A folder inside a removed one is removed with it.
    if (!storage_->container(targetFolderId) || !storage_->reachable(targetFolderId)) {
        return Xml::fault(404, "Folder not found", "No folder " + std::to_string(targetFolderId));
    }
    const auto taken = named(targetFolderId, targetName);
    if (taken && taken->id != source->id) {
        return Xml::fault(409, "Document exists", "A document named " + targetName + " exists");
    }
    if (action == "moveDocument") {
        // A moved document arrives in its new folder as an entry added by a move.
        storage_->editDocument(
            source->id,
            [&](StorageModel::DocumentRecord& document) {
                document.folderId = targetFolderId;
                document.fields.name = targetName;
                return true;
            },
            [&](const StorageModel::DocumentRecord& stored) {
                return DocumentEntry::change("addEntry", true, client, stored);
            });
        return answerDeclaringNoIndex(action, "SUCCESS");
    }
    StorageModel::NewDocument copy = source->fields;
    copy.name = targetName;
    const std::uint64_t copyId = storage_->addDocument(targetFolderId, std::move(copy));
    storage_->editDocument(
        copyId, [](const StorageModel::DocumentRecord&) { return false; },
        [&](const StorageModel::DocumentRecord& stored) {
            return DocumentEntry::change("addEntry", false, client, stored);
        });
    {
        std::lock_guard<std::mutex> lock(documentsMutex_);
        const auto streams = streams_.find(source->id);
        if (streams != streams_.end()) {
            const std::vector<Stream> copied = streams->second;
            streams_[copyId] = copied;
        }
    }
    return answerDeclaringNoIndex(action, "SUCCESS");
}

Reply DocumentEndpoints::getStreams(const std::string& text) {
    const Body body(text);
    const std::uint64_t folderId = body.id("folder");
    const std::uint64_t documentId = body.id("document");
    const auto document = storage_->document(documentId);
    if (!document || document->folderId != folderId) {
        return noDocument(folderId, documentId);
    }
    std::string entries;
    for (const Stream& stream : streams(documentId)) {
        entries += streamEntryXml(folderId, documentId, stream);
    }
    return answerDeclaringNoIndex("getStreams", "<atom:feed>" + entries + "</atom:feed>");
}

Reply DocumentEndpoints::openSession(std::uint64_t folderId, std::uint64_t documentId,
                                     const std::string& userName) {
    const auto document = storage_->document(documentId);
    if (!document || document->folderId != folderId) {
        return noDocument(folderId, documentId);
    }
    Session session;
    session.folderId = folderId;
    session.documentId = documentId;
    session.userName = userName;
    {
        std::lock_guard<std::mutex> lock(documentsMutex_);
        session.token = "vt-session-" + std::to_string(++lastSession_) + "-" + std::to_string(documentId);
        sessions_.push_back(session);
    }
    return Reply{200, "<document-session sessionId='" + session.token + "' documentId='" +
                          std::to_string(documentId) + "' folderId='" + std::to_string(folderId) + "'/>"};
}

}  // namespace vt::testing
