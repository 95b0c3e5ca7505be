#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DigestVerifier.h"
#include "LocalService.h"
#include "model/DocumentTable.h"
#include "model/FolderTree.h"

namespace vt::testing {

// An in-memory storage service behind a LocalService: tenants, users with their drives,
// containers and documents, answering log-in, user creation, container listings and paths,
// the document query, the tag search and the folder changes the way the client reads them.
//
//     auto model = StorageModel::attach(service);
//     model->addTenant("acme");
//     const auto user = model->addUser("acme", "ann", "secret");
//     model->addContainer(model->user("ann")->homeFolderId, "Projects");
//
// Authentication: the log-in is checked against the plain password (the client has nothing
// else yet); every later request must carry the digest of the user's digest key, which the
// model registers with the service's own digest check, so RecordedRequest::authenticated
// tells whether a request after the log-in was accepted. User creation needs no
// authentication. A request that fails the check gets 401 with the challenge.
//
// Paging: containers list in lower-case name order (then id), documents in the order the
// query asks for ("title" or "updated", then id). The "queryFolder" offset is a position in
// the container-first listing of the first folder (containers, then documents), unless the
// query carries a search text, in which case it counts search results only. A client that
// pages containers with the listing and fills the rest of each page with documents therefore
// sees every item exactly once.
//
// Faults are SOAP faults (soapFault) with the HTTP status equal to their code.
//
// Thread safety: safe for concurrent use; `modelMutex_` guards all state. Routes run on the
// service's threads while the test adds items.
class StorageModel : public std::enable_shared_from_this<StorageModel> {
public:
    using Metadata = std::map<std::string, std::pair<std::string, bool>>;  // key -> value, indexed

    struct NewDocument {
        std::string name;
        std::string mimeType = "text/plain";
        std::uint64_t length = 0;
        Metadata metadata = {};
        // An Atom category term; a categorised document is a message (an invitation).
        std::string category = {};
    };

    struct UserView {
        std::uint64_t id = 0;
        std::string tenant;
        std::string digestKey;
        std::uint64_t homeFolderId = 0;
        std::uint64_t libraryFolderId = 0;
        std::uint64_t logins = 0;
        std::uint64_t incomingFolderId = 0;
        std::uint64_t outgoingFolderId = 0;
    };

    struct ContainerView {
        std::uint64_t id = 0;
        std::uint64_t parentId = 0;
        std::string name;
        bool deleted = false;
        std::uint64_t ownerId = 0;  // the user whose drive holds it; 0 for a group's or tenant's
    };

    struct DocumentView {
        std::uint64_t id = 0;
        std::uint64_t folderId = 0;
        std::string name;
    };

    struct TenantView {
        std::uint64_t groupId = 0;
        std::uint64_t folderId = 0;
        std::uint64_t driveId = 0;
    };

    // Installs the model's routes on `service` (newest, so they answer before older ones).
    // The routes keep the model alive; `service` must outlive it.
    static std::shared_ptr<StorageModel> attach(LocalService& service);

    // attach() with tenant "demo", user "demo" (password "demo"), whose home container
    // holds a few containers and documents, and user "friend" (password "friend") to share
    // with: what the standalone service offers the examples.
    static std::shared_ptr<StorageModel> attachDemo(LocalService& service);

    StorageModel(const StorageModel&) = delete;
    StorageModel& operator=(const StorageModel&) = delete;

    // A tenant with its group, drive and container. Adding an existing one changes nothing.
    TenantView addTenant(const std::string& name);
    // A user of an existing tenant with home and library containers and drives; returns the
    // user id, which no other model of this process hands out. Throws std::invalid_argument
    // for an unknown tenant or a taken user name.
    std::uint64_t addUser(const std::string& tenant, const std::string& userName,
                          const std::string& password, const std::string& firstName = "",
                          const std::string& lastName = "");
    std::uint64_t addContainer(std::uint64_t parentId, const std::string& name);
    // Another client's removal of a live container, carried out now and announced as made by
    // `client`; false when no live container has that id.
    bool removeContainer(std::uint64_t id, const std::string& client);
    // Another client's restore of a removed container (under its own name), carried out now
    // and announced as made by `client`; false when no removed container has that id.
    bool restoreContainer(std::uint64_t id, const std::string& client);
    // Another client's move of a live container into another live one, carried out now and
    // announced as made by `client`, as a move request's two halves; false when either is
    // not live or the destination lies inside the container.
    bool moveContainer(std::uint64_t id, std::uint64_t destinationId, const std::string& client);
    // Another client's rename of a live container, carried out now and announced as made by
    // `client`; false when no live container has that id.
    bool renameContainer(std::uint64_t id, const std::string& name, const std::string& client);
    // Whether log-in answers list the users' "incoming" drives (they do unless switched off).
    void offerIncomingDrives(bool offered);
    std::uint64_t addDocument(std::uint64_t folderId, NewDocument fields);
    // The folder's documents (it holds no containers) stand for a folder of many pages with few
    // documents in each: the "queryFolder" page at n times the query's count holds its
    // documents n * perPage up to (n + 1) * perPage, and the total is what those pages would
    // hold were they full. A client then pages through the folder as through one of thousands,
    // with a handful of documents to answer for. Only a query of that folder alone, without a
    // search text, is spread.
    void spreadPages(std::uint64_t folderId, std::size_t perPage);

    std::optional<UserView> user(const std::string& userName) const;
    std::optional<UserView> userWithId(std::uint64_t userId) const;
    // A top-level container of no user, such as a group's folder.
    std::uint64_t addSharedContainer(const std::string& name, const std::string& system);
    // The "group" elements a log-in answer lists after the tenant's group, for the user. The
    // model calls it outside its own lock, so it may hold a lock of its own that it takes
    // before asking the model.
    using GroupLister = std::function<std::string(std::uint64_t userId)>;
    void listGroupsAtLogIn(GroupLister lister);
    std::optional<TenantView> tenant(const std::string& name) const;
    std::optional<ContainerView> container(std::uint64_t id) const;
    std::optional<DocumentView> document(std::uint64_t id) const;
    // Whether the container or document of that id is stored and neither it nor a container
    // above it is removed: what a share or publication of it may still name.
    bool reachable(std::uint64_t id) const;
    // Live (not deleted) sub-containers in listing order.
    std::vector<ContainerView> children(std::uint64_t parentId) const;

    // For endpoints built on the model (DocumentEndpoints): a stored document whole.
    struct DocumentRecord {
        std::uint64_t id = 0;
        std::uint64_t folderId = 0;
        NewDocument fields;
        std::uint64_t created = 0;
        std::uint64_t updated = 0;
        bool remove = false;  // set by an edit: the document leaves the model
    };
    // The documents of a container, by id.
    std::vector<DocumentRecord> documentsIn(std::uint64_t folderId) const;
    // The document of a container with that name (the lowest id where several share it),
    // found through an index: it costs the same however many documents the container holds.
    std::optional<DocumentRecord> documentNamed(std::uint64_t folderId, const std::string& name) const;
    // Runs `edit` on a copy of the document under the model's lock and stores what it leaves
    // (its folder, fields and removal; the ids and times are the model's). A true result marks
    // a change and advances `updated`. Returns the document as stored, nullopt when there is
    // none. `edit` must not call the model. `announcement`, when set, is asked under the same
    // lock for the message that tells of the edit (given the document as stored, "" for
    // none): the ports then carry one document's changes in the order the model made them.
    using Announcement = std::function<std::string(const DocumentRecord& stored)>;
    std::optional<DocumentRecord> editDocument(std::uint64_t id,
                                               const std::function<bool(DocumentRecord&)>& edit,
                                               const Announcement& announcement = {});

    // Every change the model (or an endpoint built on it) makes is announced as the message a
    // push port carries, naming the client id of the request that made it ("X-Client-Id"),
    // so that the other clients hear of it. `feed` is called on the service's threads, maybe
    // with the model's lock held: it must not call the model. Empty: nothing is announced.
    using ChangeFeed = std::function<void(const std::string& message)>;
    void announceChangesTo(ChangeFeed feed);
    // For endpoints built on the model: announces one change.
    void announce(const std::string& message) const;

    // What the model holds: the containers and documents in its live tree (what its answers
    // can show), and all it keeps (removed containers stay restorable, with what they hold).
    struct Footprint {
        std::size_t liveContainers = 0;
        std::size_t liveDocuments = 0;
        std::size_t containersKept = 0;
        std::size_t documentsKept = 0;
    };
    Footprint footprint() const;

    // The digest key a client derives for this user name and password.
    static std::string digestKeyOf(const std::string& userName, const std::string& password);

private:
    struct Tenant;
    struct User;
    using Container = FolderTree::Container;
    using StoredDocument = DocumentTable::Document;

    explicit StorageModel(LocalService& service);

    std::optional<Reply> answer(const RecordedRequest& request);
    Reply answerSoap(const RecordedRequest& request, const std::string& action);
    Reply login(const RecordedRequest& request);
    Reply createUser(const RecordedRequest& request);
    Reply newFolder(const std::string& body, const std::string& client);
    Reply moveFolder(const std::string& body, const std::string& client);
    Reply modifyFolder(const std::string& body, const std::string& client);
    Reply deleteFolder(const std::string& body, const std::string& client);
    void removeContainerLocked(Container& folder, const std::string& client);
    void restoreContainerLocked(Container& folder, const std::string& name, const std::string& client);
    Reply queryFolder(const std::string& body);
    Reply listFolder(std::uint64_t folderId, std::uint32_t count, std::uint32_t offset);
    Reply folderPath(const std::string& path);
    Reply tagSearch(std::uint64_t folderId, const std::string& tag, std::uint32_t count,
                    std::uint32_t offset);
    Reply restoreFolder(std::uint64_t parentId, std::uint64_t folderId, const std::string& body,
                        const std::string& client);
    Reply refusal() const;

    // All below require modelMutex_.
    std::uint64_t nextId();
    void announceLocked(const std::string& message) const;
    std::uint64_t addContainerLocked(std::uint64_t parentId, const std::string& name,
                                     const std::string& system, std::uint64_t ownerId);
    std::string listingXml(const Container& outer, const std::vector<const Container*>& inner) const;

    LocalService& service_;
    const std::string challenge_;      // "Digest " and the parameters, for 401 answers
    DigestVerifier passwordCheck_;     // plain passwords, for the log-in only

    mutable std::mutex modelMutex_;  // guards everything below
    std::uint64_t lastId_ = 1000;
    std::uint64_t clock_ = 1700000000;  // seconds; advances by one per change
    bool incomingDrives_ = true;
    GroupLister groupLister_;
    ChangeFeed feed_;
    std::map<std::string, std::unique_ptr<Tenant>> tenants_;
    std::map<std::string, std::unique_ptr<User>> users_;
    FolderTree folders_;
    DocumentTable documents_;
    std::map<std::uint64_t, std::size_t> spread_;  // folder -> documents per page
};

}  // namespace vt::testing
