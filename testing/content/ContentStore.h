#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "LocalService.h"
#include "PrivateDirectory.h"

namespace vt::testing {

class StorageModel;

// Document content behind a LocalService, streamed both ways so that its size is bounded by
// the disk rather than memory:
// - uploads: POST "application/octet-stream" to "/v1/documents/<folder>/" (a new document,
//   named by "X-File-Name") or to "/v1/documents/<folder>/<document>/<stream>" (that stream of
//   a document), stored byte for byte and answered with an Atom feed holding the stored
//   document's entry;
// - downloads: GET "/v1/documents/<folder>/<document id or name>/<stream>" with
//   Content-Length; stream 1 is the main content, a name is percent-decoded.
// An upload whose body ends before its Content-Length stores nothing. Unknown content gets 404.
//
// Attached to a StorageModel, every upload to a folder becomes a document of the model (the
// model gives the id), so it shows in the model's listings, and the model announces it as a
// document added by the uploading client; an upload that replaces a document's main content
// changes the document's length and type there, announced as a change of its data. Without a
// model the store numbers documents itself.
//
//     auto store = ContentStore::attach(service);
//     auto stored = store->put(5, "report.pdf", "content");
//     store->scriptDownload(ContentStore::Fault::CutShort);  // the next download breaks off
//
// Thread safety: safe for concurrent use; `contentMutex_` guards the content map, the ids and
// the scripted faults. Content files are written outside the lock and renamed into place.
class ContentStore : public std::enable_shared_from_this<ContentStore> {
public:
    struct Stored {
        std::uint64_t folderId = 0;
        std::uint64_t documentId = 0;
        std::uint64_t streamId = 1;  // 1 is the main content
        std::string name;
        std::string mimeType;
        std::uint64_t length = 0;
        std::string md5;   // lower-case hex
        std::uint64_t created = 0;  // seconds since 1970
        std::uint64_t updated = 0;
        std::string path;  // the file holding the content
    };

    // Download misbehaviour, applied to the next downloads in the order scripted.
    enum class Fault {
        CutShort,          // announces the full length, sends half, then resets the connection
        OverstatedLength,  // announces more than it sends, then closes normally
        Unannounced,       // no Content-Length: the body goes chunked
        StallMidBody,      // sends half, waits, then sends the rest
        ChunkedCutShort,   // no Content-Length: sends half chunked, then closes the connection in
                           // good order without the last chunk
    };

    // Installs the store's routes on `service` (newest, so they answer before older ones).
    // The routes keep the store alive; `service` must outlive it.
    static std::shared_ptr<ContentStore> attach(LocalService& service);
    static std::shared_ptr<ContentStore> attach(LocalService& service, std::shared_ptr<StorageModel> model);
    ~ContentStore();

    ContentStore(const ContentStore&) = delete;
    ContentStore& operator=(const ContentStore&) = delete;

    // Stores `content` as a new document of `folderId`, or as stream `streamId` of document
    // `documentId` (main content for 1).
    Stored put(std::uint64_t folderId, const std::string& name, const std::string& content);
    Stored put(std::uint64_t folderId, std::uint64_t documentId, std::uint64_t streamId,
               const std::string& name, const std::string& content);

    std::optional<Stored> find(std::uint64_t folderId, std::uint64_t documentId,
                               std::uint64_t streamId = 1) const;
    // The stored bytes, or nullopt for unknown content.
    std::optional<std::string> content(std::uint64_t folderId, std::uint64_t documentId,
                                       std::uint64_t streamId = 1) const;
    std::vector<Stored> all() const;

    // The next `times` downloads misbehave; `stall` is how long StallMidBody waits.
    void scriptDownload(Fault fault, int times = 1,
                        std::chrono::milliseconds stall = std::chrono::milliseconds(0));
    // Lets stalled downloads go on at once, now and later.
    void releaseStalls();

    // From now on the store follows its model as the service does (attached to one; else
    // nothing changes): an upload to a folder under the name of one of its documents replaces
    // that document's content (as a creation under a taken name does), and a download finds a
    // document where the model holds it now (moved, renamed, or gone with a removed folder), a
    // document made without content giving empty content. Content the test stored under ids
    // the model does not know is then out of reach.
    void followModel();

    // Bulk mode, for throughput measurements, where the store must not be what limits the
    // client: uploads are stored without a checksum (the entry's "dc:md5" is empty), an upload
    // under a name its folder already holds replaces that document's content (so repeated
    // rounds keep one copy), and downloads go out in 16 KiB TLS records. Scripted download
    // faults still apply and take the ordinary path.
    void setBulkMode(bool bulk);

private:
    using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // folder, document, stream
    using Registrar = std::function<std::uint64_t(std::uint64_t folderId, const Stored& stored)>;
    // Tells of an upload stored: a new document (`created`) or new content of one, made by
    // the client named.
    using UploadTeller = std::function<void(const Stored& stored, bool created, const std::string& client)>;
    struct ScriptedFault {
        Fault fault;
        int turnsLeft;
        std::chrono::milliseconds stall;
    };

    ContentStore(Registrar registrar, UploadTeller teller, std::shared_ptr<StorageModel> model);
    void install(LocalService& service);

    void upload(StreamExchange& exchange);
    void download(StreamExchange& exchange);
    // Writes `body` to a new file of the store, filling length and checksum; false when it
    // ended before `expected` bytes (a negative `expected`: read to the end).
    bool receive(std::istream& body, std::int64_t expected, Stored& stored, std::string& temporaryPath,
                 bool checksum = true);
    // Moves the received file into place under the content's key (a new document gets its id
    // first). Throws std::invalid_argument when the document cannot be made.
    Stored commit(Stored stored, const std::string& temporaryPath, bool newDocument);
    std::optional<Stored> resolve(std::uint64_t folderId, const std::string& document,
                                  std::uint64_t streamId) const;
    // resolve() for a store that follows its model: the content of the document the model
    // holds in that live folder, by id or name, wherever the content was stored.
    bool following() const;
    std::optional<Stored> resolveInModel(std::uint64_t folderId, const std::string& document,
                                         std::uint64_t streamId) const;
    // The document of `folderId` stored under `name` most recently, if any.
    std::optional<std::uint64_t> documentNamed(std::uint64_t folderId, const std::string& name) const;
    std::optional<ScriptedFault> nextFault();
    void waitOut(std::chrono::milliseconds stall);
    // The whole content with its Content-Length, in 16 KiB TLS records (bulk mode).
    static void sendWhole(StreamExchange& exchange, std::ifstream& file, std::uint64_t size,
                          const std::string& mimeType);
    std::string atomFeed(const Stored& stored) const;

    const Registrar registrar_;  // gives new documents their ids (the model's or the store's)
    const UploadTeller teller_;
    const std::shared_ptr<StorageModel> model_;  // the model it is attached to; null for none
    const PrivateDirectory directory_;

    mutable std::mutex contentMutex_;  // guards everything below
    std::condition_variable stallsReleased_;
    bool stallsReleasedFlag_ = false;
    std::uint64_t lastId_ = 500000;   // the store's own document ids; also names its files
    std::uint64_t clock_ = 1700000000;  // seconds; advances by one per upload
    std::map<Key, Stored> content_;
    std::vector<ScriptedFault> faults_;
    bool bulk_ = false;
    bool following_ = false;
};

}  // namespace vt::testing
