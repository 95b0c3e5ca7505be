#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LocalService.h"
#include "model/StorageModel.h"

namespace vt::testing {

// Document requests on top of a StorageModel, answered the way the client reads them:
// the SOAP actions "createDocument", "saveMetadata", "renameDocument", "deleteDocument",
// "moveDocument", "copyDocument" and "getStreams", and the document-session address
// GET "/v1/documents/<folder>/<document>/session".
//
//     auto storage = StorageModel::attach(service);
//     auto documents = DocumentEndpoints::attach(service, storage);
//     documents->addStream(documentId, {"preview.png", "image/png", 512});
//
// Documents live in the storage model, so every change shows in its listings and is announced
// through it (StorageModel::announceChangesTo). Metadata is
// read from the entry's elements by namespace: the directory namespace gives indexed keys,
// the no-index namespace the others, each under its local name. A create with overwrite "1"
// replaces the metadata of a document of the same name in that folder; a rename, move or copy
// onto a taken name fails. Move and copy name their document by its name in the source folder.
//
// Streams are the alternative contents of a document, added by the test and numbered from 2
// (1 is the main content); a copy takes them along. A session is granted to any authenticated
// user for an existing document, with a token of its own.
//
// Faults are SOAP faults with the HTTP status equal to their code: 404 for an unknown folder
// or document, 409 for a taken name, 400 for a body that cannot be read. An unauthenticated
// request gets 401 with the challenge.
//
// Thread safety: safe for concurrent use; `documentsMutex_` guards streams and sessions. It is
// never held while the storage model is asked (the model has its own lock).
class DocumentEndpoints {
public:
    struct NewStream {
        std::string name;
        std::string mimeType = "application/octet-stream";
        std::uint64_t length = 0;
    };
    struct Stream {
        std::uint64_t streamId = 0;
        NewStream fields;
        std::uint64_t created = 0;
    };
    struct Session {
        std::string token;
        std::uint64_t folderId = 0;
        std::uint64_t documentId = 0;
        std::string userName;
    };

    // Installs the routes on `service`, newer than the storage model's so that they answer
    // first. The routes keep the endpoints alive; `service` must outlive them.
    static std::shared_ptr<DocumentEndpoints> attach(LocalService& service,
                                                     std::shared_ptr<StorageModel> storage);

    DocumentEndpoints(const DocumentEndpoints&) = delete;
    DocumentEndpoints& operator=(const DocumentEndpoints&) = delete;

    // Test-facing set-up and inspection.
    std::uint64_t addStream(std::uint64_t documentId, NewStream fields);  // returns the stream id
    std::vector<Stream> streams(std::uint64_t documentId) const;
    std::vector<Session> sessions() const;

private:
    DocumentEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage);

    std::optional<Reply> answer(const RecordedRequest& request);
    // `client` is the "X-Client-Id" of the request, named in the change each announces.
    Reply createDocument(const std::string& body, const std::string& client);
    Reply saveMetadata(const std::string& body);
    Reply renameDocument(const std::string& body, const std::string& client);
    Reply deleteDocument(const std::string& body, const std::string& client);
    Reply moveOrCopy(const std::string& action, const std::string& body,
                     const std::string& client);
    Reply getStreams(const std::string& body);
    Reply openSession(std::uint64_t folderId, std::uint64_t documentId,
                      const std::string& userName);
    // The document of `folderId` named `name`, if any.
    std::optional<StorageModel::DocumentRecord> named(std::uint64_t folderId,
                                                      const std::string& name) const;

    LocalService& service_;
    const std::shared_ptr<StorageModel> storage_;

    mutable std::mutex documentsMutex_;  // guards everything below
    std::uint64_t clock_ = 1700000000;   // seconds; advances by one per stream
    std::uint64_t lastSession_ = 0;
    std::map<std::uint64_t, std::vector<Stream>> streams_;  // by document id
    std::vector<Session> sessions_;
};

}  // namespace vt::testing
