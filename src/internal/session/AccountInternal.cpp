/*
 * Runs a log-in or an account creation: the caller's texts become a request record, an operation
 * carries it to the service, and the answer comes back through the on... callbacks. A log-in first
 * puts a root and an inbox container with temporary ids into the hub's cache; the answer supplies
 * their server ids, makes the user known, builds the databases and reaches the delegate last.
 * tempIds_ links the two halves, from temporary id to container and server id. Success and failure
 * both end in finish(), which gives up the delegate and the session.
 */
#include "internal/session/AccountInternal.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "internal/model/AccountEventProtocol.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/DatabaseInternal.h"
#include "internal/model/ObjectUpdater.h"
#include "internal/session/Vantrel.h"
#include "operations/AccountOperation.h"
#include "operations/OperationHandler.h"
#include "services/AccountServiceNetwork.h"

namespace VTN {

namespace {

// The cast keeps bytes above 127 from reaching std::tolower as negative values, for which its
// behaviour is undefined.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Drives that become databases; every other kind is left out.
bool isDatabaseDrive(const std::string& system) {
    static const std::set<std::string> kinds = {"home", "library", "incoming", "outgoing",
                                                "tenant"};
    return kinds.count(system) != 0;
}

// The id comes from ItemInternal::nextId(), not from the service, and idLoaded(false) records
// that. Owner and parent stay 0 here because neither is known before the answer.
std::shared_ptr<ContainerInternal> temporaryContainer(ObjectUpdater* updater,
                                                      const std::string& name) {
    auto container = std::make_shared<ContainerInternal>(updater);
    container->id(ItemInternal::nextId());
    container->ownerId(0);
    container->parentId(0);
    container->name(name);
    container->type(ItemType::Container);
    container->idLoaded(false);
    return container;
}

}  // namespace

AccountInternal::AccountInternal()
    : accountService_(std::make_unique<NIMB::AccountServiceNetwork>()) {}

AccountInternal::~AccountInternal() = default;

void AccountInternal::setVantrel(ObjectUpdater* updater) {
    // Null unlinks the hub: withHub then returns false without running anything.
    setVantrelLink(updater == nullptr ? nullptr : std::make_shared<HubLink>(updater));
}

void AccountInternal::setVantrelLink(std::shared_ptr<HubLink> link) {
    NIMB::MutexLock lock(accountMutex_);
    hub_ = std::move(link);
}

void AccountInternal::setVantrelPtr(std::shared_ptr<Vantrel> session) {
    std::shared_ptr<Vantrel> released;  // a last owner ends the session outside the lock
    NIMB::MutexLock lock(accountMutex_);
    released = std::move(vantrelPtr_);
    vantrelPtr_ = std::move(session);
}

// Copies the link so that accountMutex_ is free while `fn` runs; `fn` may lock it itself, as the
// publish step of a log-in does. The copy also keeps the link object alive if another thread
// replaces hub_ meanwhile.
template <class Fn>
bool AccountInternal::withHub(Fn&& fn) {
    std::shared_ptr<HubLink> link;
    {
        NIMB::MutexLock lock(accountMutex_);
        link = hub_;
    }
    return link != nullptr && link->call(std::forward<Fn>(fn));
}

std::shared_ptr<Container> AccountInternal::logIn(
    const std::string& username, const std::string& password, const std::string& source,
    const std::string& client, std::shared_ptr<VTN::AccountEventProtocol> delegate) {
    queue(startLogIn(username, password, source, client, std::move(delegate)), true);
    return rootContainer();
}

void AccountInternal::refuseLogIn(const std::string& username, const std::string& password,
                                  const std::string& source, const std::string& client,
                                  std::shared_ptr<VTN::AccountEventProtocol> delegate,
                                  std::uint32_t code, std::string reason, std::string message) {
    // startLogIn sets loggingIn_, so onError also fails the work held for this log-in. No
    // operation is queued, and a delegate hears of the refusal before this returns.
    startLogIn(username, password, source, client, std::move(delegate));
    onError(0, code, std::move(reason), std::move(message));
}

NIMB::Account AccountInternal::startLogIn(const std::string& username,
                                          const std::string& password,
                                          const std::string& source, const std::string& client,
                                          std::shared_ptr<VTN::AccountEventProtocol> delegate) {
    NIMB::Account record;
    bool makeContainers = false;
    ObjectUpdater* updater = nullptr;
    {
        NIMB::MutexLock lock(accountMutex_);
        // User name, source and client are stored and sent in lower case; the password is kept
        // exactly as given.
        username_ = lowerCase(username);
        password_ = password;
        source_ = lowerCase(source);
        client_ = lowerCase(client);
        record.userName = username_;
        record.password = password_;
        record.source = source_;
        record.client = client_;
        delegate_ = std::move(delegate);
        loggingIn_ = true;
        makeContainers = state_ != kFailed;
    }
    // The containers and their temporary ids exist before the request is queued: a fast
    // answer must find them.
    if (makeContainers) {
        withHub([&](ObjectUpdater& hub) { updater = &hub; });
        auto root = temporaryContainer(updater, ContainerInternal::kRootName);
        root->markAsAccountRoot();
        auto inbox = temporaryContainer(updater, "inboxContainer");
        {
            // Both entries start with server id 0, which onAccountLogin fills in. The inbox has no
            // member of its own, so inboxTempId_ is what later finds its entry.
            NIMB::MutexLock lock(accountMutex_);
            tempIds_[root->id()] = TempEntry{0, root};
            tempIds_[inbox->id()] = TempEntry{0, inbox};
            inboxTempId_ = inbox->id();
            rootContainer_ = root;
        }
        std::shared_ptr<Container> cachedRoot = root;
        withHub([&](ObjectUpdater& hub) {
            hub.addContainerToCache(inbox);
            cachedRoot = hub.addContainerToCache(root);
        });
        NIMB::MutexLock lock(accountMutex_);
        // The cache may answer with a different object than the one offered. The account then
        // shows that one, so that it and the cache share a single root; an empty answer leaves the
        // new root in place.
        if (cachedRoot) {
            rootContainer_ = cachedRoot;
        }
    }
    return record;
}

void AccountInternal::create(std::shared_ptr<VTN::AccountEventProtocol> delegate,
                             const std::string& username, const std::string& password,
                             const std::string& email, const std::string& firstName,
                             const std::string& lastName, const std::string& source,
                             const std::string& client) {
    NIMB::Account record;
    record.userName = lowerCase(username);
    record.password = password;
    record.email = email;
    record.firstName = firstName;
    record.lastName = lastName;
    record.source = source;
    record.client = client;
    {
        // Only the delegate is stored. A creation leaves loggingIn_ alone, so by itself it does
        // not make onError fail the work held for a log-in.
        NIMB::MutexLock lock(accountMutex_);
        delegate_ = std::move(delegate);
    }
    queue(std::move(record), false);
}

void AccountInternal::queue(NIMB::Account record, bool login) {
    // The account is passed as the receiver by plain pointer, hence the keepAlive below.
    // weak_from_this().lock() gives an empty pointer, where shared_from_this() would throw, for an
    // account no shared_ptr owns.
    auto* operation = new NIMB::AccountOperation(NIMB::OperationHandler::createId(),
                                                 std::move(record), accountService_.get(), this);
    if (login) {
        operation->setupLogin();
    } else {
        operation->setupCreate();
    }
    // The request answers into this account, so it keeps the account alive until it ends.
    operation->keepAlive(weak_from_this().lock());
    // The operation must be fully set up by now and is not touched afterwards: it may already be
    // running on its own thread.
    NIMB::OperationHandler::getHandler("Requests")->queueOperation(operation);
}

// A drive whose folder is that of a temporary container takes this container over; any other gets
// a new one. Say the root has temporary id 7 and server id 50. A home drive with folder 50 finds
// entry 7 and its database uses the root already shown to the caller. A tenant drive with folder
// 90 finds no entry, so a container with id 90 named "tenantRootContainer" is made and cached.
void AccountInternal::updateDatabases(const std::map<std::string, NIMB::Drive>& drives) {
    for (const auto& [key, drive] : drives) {
        if (!isDatabaseDrive(drive.system)) {
            continue;
        }
        std::shared_ptr<Container> container;
        std::uint64_t tempId = 0;
        {
            NIMB::MutexLock lock(accountMutex_);
            // The map is keyed by temporary id, so a server id has to be searched for.
            for (const auto& [id, entry] : tempIds_) {
                if (entry.serverId == drive.folderId) {
                    container = entry.container;
                    tempId = id;
                    break;
                }
            }
        }
        if (container) {
            if (auto item = std::dynamic_pointer_cast<ItemInternal>(container)) {
                item->driveId(drive.driveId);
                item->ownerId(drive.ownerId);
            }
        } else {
            ObjectUpdater* updater = nullptr;
            withHub([&](ObjectUpdater& hub) { updater = &hub; });
            auto made = std::make_shared<ContainerInternal>(updater);
            made->id(drive.folderId);
            made->driveId(drive.driveId);
            made->ownerId(drive.ownerId);
            made->idLoaded(true);
            made->name(drive.system + "RootContainer");
            made->type(ItemType::Container);
            container = made;
            withHub([&](ObjectUpdater& hub) {
                // As with the root, an object the cache already holds is preferred to the new one.
                if (auto cached = hub.addContainerToCache(made)) {
                    container = cached;
                }
            });
        }
        NIMB::MutexLock lock(accountMutex_);
        // The database is filed under the drive's map key, while the choice above went by its
        // system. emplace leaves a database already filed under that key as it is.
        databases_.emplace(key, std::make_shared<DatabaseInternal>(drive, container));
        // A used entry goes at once, so a later drive cannot take the same container; 0 means that
        // no entry matched.
        if (tempId != 0) {
            tempIds_.erase(tempId);
        }
    }
    NIMB::MutexLock lock(accountMutex_);
    // Also drops entries no drive claimed, such as the inbox of an account without an incoming
    // drive, whose server id stayed 0.
    tempIds_.clear();
}

std::pair<std::shared_ptr<Vantrel>, std::shared_ptr<VTN::AccountEventProtocol>>
AccountInternal::finish() {
    // Moving out of the members leaves both empty, so a second call returns nothing and a delegate
    // is told of one outcome only. The caller destroys the pair after the lock is released, as the
    // session may end with its last owner.
    NIMB::MutexLock lock(accountMutex_);
    loggingIn_ = false;
    return {std::move(vantrelPtr_), std::move(delegate_)};
}

// The order of steps matters. The server ids go into tempIds_ first, because updateDatabases
// matches drives by them. The temporary ids are read before hub.accountLogin, which needs the old
// and new id of each container. The delegate comes last, so that onLogin finds the user and the
// databases in place.
void AccountInternal::onAccountLogin(std::uint32_t, NIMB::Account& account) {
    std::uint64_t rootTempId = 0;
    std::uint64_t rootFolderId = 0;
    std::uint64_t inboxTempId = 0;
    std::uint64_t inboxFolderId = 0;
    {
        NIMB::MutexLock lock(accountMutex_);
        firstName_ = account.firstName;
        lastName_ = account.lastName;
        rootFolderId_ = account.homeFolderId;
        rootDriveId_ = account.drives.empty() ? 0 : account.drives.begin()->second.driveId;
        const auto incoming = account.drives.find("incoming");
        // Without an incoming drive the inbox folder id is 0, and the hub is handed that 0 below.
        inboxFolderId_ = incoming == account.drives.end() ? 0 : incoming->second.folderId;
        containerId_ = account.libraryFolderId;
        tenantContainerId_ = account.tenantFolderId;
        rootTempId = rootContainer_ ? rootContainer_->id() : 0;
        rootFolderId = rootFolderId_;
        inboxTempId = inboxTempId_;
        inboxFolderId = inboxFolderId_;
        if (const auto root = tempIds_.find(rootTempId); root != tempIds_.end()) {
            root->second.serverId = rootFolderId;
        }
        if (const auto inbox = tempIds_.find(inboxTempId); inbox != tempIds_.end()) {
            inbox->second.serverId = inboxFolderId;
        }
    }
    // The user is made known, last, where the hub decides whether a request may go: a request
    // decided meanwhile sees either no user (and is released by the hub's flush below) or
    // this one, never a user that changes under its decision.
    const auto publish = [&] {
        NIMB::MutexLock lock(accountMutex_);
        state_ = kLoggedIn;
        userId_ = account.userId;
    };
    // With no hub to reach, no request is being decided there, so the user is published directly.
    if (!withHub([&](ObjectUpdater& hub) { hub.publishUser(publish); })) {
        publish();
    }
    updateDatabases(account.drives);
    const std::vector<NIMB::Group> groups = account.groups;
    withHub([&](ObjectUpdater& hub) {
        hub.accountLogin(rootTempId, rootFolderId, inboxTempId, inboxFolderId, groups);
    });
    auto [session, delegate] = finish();
    if (delegate) {
        delegate->onLogin(session);
    }
    // The session and the delegate are released here, the session last: it may end with it.
    delegate.reset();
    session.reset();
}

// Serves a failed log-in, a refused one and a failed creation alike. loggingIn_ has to be read
// before finish(), which clears it; otherwise the work held for the log-in would never get its
// error.
void AccountInternal::onError(std::uint32_t, std::uint32_t code, std::string reason,
                              std::string message) {
    bool heldForLogin = false;
    {
        NIMB::MutexLock lock(accountMutex_);
        state_ = kFailed;
        heldForLogin = loggingIn_;
    }
    // Work held until the user id is known can never go now: each gets the log-in's error.
    if (heldForLogin) {
        withHub([&](ObjectUpdater& hub) { hub.accountLoginFailed(code, reason, message); });
    }
    auto [session, delegate] = finish();
    if (delegate) {
        delegate->onError(code, reason, message);
    }
    delegate.reset();
    session.reset();
}

// Keeps the new user id but leaves state_ as it was: a creation does not count as a log-in.
void AccountInternal::onAccountCreated(std::uint32_t, NIMB::Account& account) {
    {
        NIMB::MutexLock lock(accountMutex_);
        userId_ = account.userId;
    }
    auto [session, delegate] = finish();
    if (delegate) {
        delegate->onCreated();
    }
    delegate.reset();
    session.reset();
}

// The status is stored as the state unchecked, so a 2 reads as kLoggedIn; the user id is not
// touched.
void AccountInternal::onAccountStatusChanged(std::uint32_t status) {
    NIMB::MutexLock lock(accountMutex_);
    state_ = static_cast<int>(status);
}

void AccountInternal::onAccountLogout(std::uint32_t) {
    NIMB::MutexLock lock(accountMutex_);
    state_ = kLoggedOut;
}

void AccountInternal::onSyncStatusChanged(std::uint32_t, float) {}

int AccountInternal::state() const {
    NIMB::MutexLock lock(accountMutex_);
    return state_;
}

std::uint64_t AccountInternal::inboxTempId() const {
    NIMB::MutexLock lock(accountMutex_);
    return inboxTempId_;
}

// Each getter returns a copy made under the lock, so a caller never holds a reference into a field
// another thread may change. The name is pasted to its member: userId reads userId_.
#define VT_ACCOUNT_FIELD(Type, name)                      \
    Type AccountInternal::name() {                        \
        NIMB::MutexLock lock(accountMutex_); \
        return name##_;                                   \
    }
VT_ACCOUNT_FIELD(std::uint64_t, userId)
VT_ACCOUNT_FIELD(std::string, username)
VT_ACCOUNT_FIELD(std::string, password)
VT_ACCOUNT_FIELD(std::string, source)
VT_ACCOUNT_FIELD(std::string, client)
VT_ACCOUNT_FIELD(std::string, firstName)
VT_ACCOUNT_FIELD(std::string, lastName)
VT_ACCOUNT_FIELD(std::shared_ptr<Container>, rootContainer)
VT_ACCOUNT_FIELD(std::uint64_t, tenantContainerId)
VT_ACCOUNT_FIELD(std::uint64_t, containerId)
VT_ACCOUNT_FIELD(std::uint64_t, rootDriveId)
using DatabaseMap = std::map<std::string, std::shared_ptr<Database>>;
// The alias is needed because the comma inside std::map<...> would split the macro's argument in
// two. Callers get a copy of the map that shares the Database objects; databases added later do
// not appear in it.
VT_ACCOUNT_FIELD(DatabaseMap, databases)
#undef VT_ACCOUNT_FIELD

#define VT_ACCOUNT_SETTER(Type, name)                         \
    void AccountInternal::name(Type value) {                  \
        NIMB::MutexLock lock(accountMutex_);     \
        name##_ = value;                                      \
    }
VT_ACCOUNT_SETTER(std::uint64_t, userId)
VT_ACCOUNT_SETTER(const std::string&, username)
VT_ACCOUNT_SETTER(const std::string&, password)
VT_ACCOUNT_SETTER(const std::string&, source)
VT_ACCOUNT_SETTER(const std::string&, client)
VT_ACCOUNT_SETTER(const std::string&, firstName)
VT_ACCOUNT_SETTER(const std::string&, lastName)
#undef VT_ACCOUNT_SETTER

}  // namespace VTN
