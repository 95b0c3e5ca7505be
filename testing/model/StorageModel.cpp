#include "model/StorageModel.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <set>
#include <stdexcept>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPAuthenticationParams.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include "ServiceContract.h"
#include "model/EndpointXml.h"
#include "push/PushMessages.h"

namespace vt::testing {

struct StorageModel::Tenant {
    std::string name;
    std::uint64_t groupId = 0;
    std::uint64_t folderId = 0;
    std::uint64_t driveId = 0;
};

struct StorageModel::User {
    std::uint64_t id = 0;
    std::string name;
    std::string tenant;
    std::string digestKey;
    std::string firstName;
    std::string lastName;
    std::string email;
    std::uint64_t homeFolderId = 0;
    std::uint64_t libraryFolderId = 0;
    std::uint64_t homeDriveId = 0;
    std::uint64_t libraryDriveId = 0;
    std::uint64_t incomingFolderId = 0;
    std::uint64_t outgoingFolderId = 0;
    std::uint64_t incomingDriveId = 0;
    std::uint64_t outgoingDriveId = 0;
    std::uint64_t created = 0;
    std::uint64_t lastLogin = 0;
    std::uint64_t logins = 0;
};

namespace {

using Xml = EndpointXml;
using Body = EndpointXml::Body;

constexpr std::uint64_t kQuota = 10ull * 1024 * 1024 * 1024;
constexpr std::uint64_t kMaxFileSize = 2ull * 1024 * 1024 * 1024;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whether a document answers a lower-cased query text. A text of key:value terms (as the
// client's joins and filters write them) is read term by term: a "+" term must hold, a "-"
// term must not, and of the unsigned terms at least one must; a term holds when the
// document's entry of that key contains the value (quotes around it dropped). A term
// without a key, and any text without terms, is looked for in the name.
bool answersQuery(const std::string& name, const StorageModel::Metadata& metadata,
                  const std::string& query) {
    if (query.find(':') == std::string::npos) {
        return lower(name).find(query) != std::string::npos;
    }
    const auto holds = [&](const std::string& term) {
        const auto colon = term.find(':');
        if (colon == std::string::npos) {
            return lower(name).find(term) != std::string::npos;
        }
        std::string value = term.substr(colon + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        const auto found = metadata.find(term.substr(0, colon));
        return found != metadata.end() &&
               lower(found->second.first).find(value) != std::string::npos;
    };
    bool anyOptional = false;
    bool optionalHeld = false;
    std::istringstream terms(query);
    std::string term;
    while (terms >> term) {
        if (term.front() == '+') {
            if (!holds(term.substr(1))) {
                return false;
            }
        } else if (term.front() == '-') {
            if (holds(term.substr(1))) {
                return false;
            }
        } else {
            anyOptional = true;
            optionalHeld = optionalHeld || holds(term);
        }
    }
    return !anyOptional || optionalHeld;
}

std::string envelope(const std::string& content) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body>" + content + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string nmbNamespace() {
    return std::string(" xmlns:nmb=\"") + ServiceContract::kServiceNamespace + "\"";
}

Reply answerDeclaringNmb(const std::string& action, const std::string& content) {
    return Reply{200, envelope("<nmb:" + action + "Response" + nmbNamespace() + ">" + content +
                               "</nmb:" + action + "Response>")};
}

std::string challengeOf(const LocalService& service) {
    return "Digest " + service.challengeParameters();
}

DigestVerifier passwordVerifier(const LocalService& service) {
    Poco::Net::HTTPAuthenticationParams params;
    params.fromAuthInfo(service.challengeParameters());
    return DigestVerifier(ServiceContract::kDigestRealm, params.get("nonce"), params.get("opaque"));
}

}  // namespace

std::shared_ptr<StorageModel> StorageModel::attach(LocalService& service) {
    std::shared_ptr<StorageModel> model(new StorageModel(service));
    service.route([model](const RecordedRequest& request) { return model->answer(request); });
    return model;
}

std::shared_ptr<StorageModel> StorageModel::attachDemo(LocalService& service) {
    std::shared_ptr<StorageModel> model = attach(service);
    model->addTenant("demo");
    model->addUser("demo", "demo", "demo", "Demo", "User");
    model->addUser("demo", "friend", "friend", "Demo", "Friend");  // someone to share with
    const std::uint64_t home = model->user("demo")->homeFolderId;
    const std::uint64_t documents = model->addContainer(home, "Documents");
    model->addContainer(home, "Pictures");
    model->addContainer(documents, "Letters");
    NewDocument readme{"readme.txt", "text/plain", 1024, {}};
    readme.metadata["topic"] = {"welcome", true};
    model->addDocument(home, readme);
    model->addDocument(home,
                       {"budget.ods", "application/vnd.oasis.opendocument.spreadsheet", 20480, {}});
    return model;
}

StorageModel::StorageModel(LocalService& service)
    : service_(service),
      challenge_(challengeOf(service)),
      passwordCheck_(passwordVerifier(service)) {}

std::string StorageModel::digestKeyOf(const std::string& userName, const std::string& password) {
    return Xml::md5Hex(userName + ":" + ServiceContract::kDigestRealm + ":" + password);
}

// --- Test-facing set-up ------------------------------------------------------------------

std::uint64_t StorageModel::nextId() { return ++lastId_; }

namespace {

// User ids come from one sequence for the whole process, in a range of their own clear of
// the ids a model numbers itself. The client keeps the credentials of every user that logged
// in for the life of its process, so a user of a later model must never get an earlier
// user's id and find that user's credentials registered under it.
std::uint64_t nextUserId() {
    static std::atomic<std::uint64_t> last{300000};
    return ++last;
}

}  // namespace

std::uint64_t StorageModel::addContainerLocked(std::uint64_t parentId, const std::string& name,
                                               const std::string& system,
                                               std::uint64_t ownerId) {
    Container container;
    container.id = nextId();
    container.parentId = parentId;
    container.ownerId = ownerId;
    container.name = name;
    container.system = system;
    container.created = container.updated = ++clock_;
    folders_.add(container);
    return container.id;
}

StorageModel::TenantView StorageModel::addTenant(const std::string& name) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    auto& tenant = tenants_[name];
    if (!tenant) {
        tenant = std::make_unique<Tenant>();
        tenant->name = name;
        tenant->groupId = nextId();
        tenant->driveId = nextId();
        tenant->folderId = addContainerLocked(0, name, "tenant", 0);
    }
    return TenantView{tenant->groupId, tenant->folderId, tenant->driveId};
}

std::uint64_t StorageModel::addUser(const std::string& tenant, const std::string& userName,
                                    const std::string& password, const std::string& firstName,
                                    const std::string& lastName) {
    std::string key = digestKeyOf(userName, password);
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        if (tenants_.count(tenant) == 0) {
            throw std::invalid_argument("unknown tenant " + tenant);
        }
        if (users_.count(userName) != 0) {
            throw std::invalid_argument("user name taken: " + userName);
        }
        auto user = std::make_unique<User>();
        user->id = id = nextUserId();
        user->name = userName;
        user->tenant = tenant;
        user->digestKey = key;
        user->firstName = firstName;
        user->lastName = lastName;
        user->homeFolderId = addContainerLocked(0, "home", "home", id);
        user->libraryFolderId = addContainerLocked(0, "library", "library", id);
        user->incomingFolderId = addContainerLocked(0, "incoming", "incoming", id);
        user->outgoingFolderId = addContainerLocked(0, "outgoing", "outgoing", id);
        user->homeDriveId = nextId();
        user->libraryDriveId = nextId();
        user->incomingDriveId = nextId();
        user->outgoingDriveId = nextId();
        user->created = ++clock_;
        users_[userName] = std::move(user);
    }
    passwordCheck_.addUser(userName, password);
    // Every request after the log-in authenticates with the digest key as its password.
    service_.addUser(userName, key);
    return id;
}

void StorageModel::offerIncomingDrives(bool offered) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    incomingDrives_ = offered;
}

std::uint64_t StorageModel::addContainer(std::uint64_t parentId, const std::string& name) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const Container* parent = folders_.live(parentId);
    if (parent == nullptr) {
        throw std::invalid_argument("no container " + std::to_string(parentId));
    }
    return addContainerLocked(parentId, name, "", parent->ownerId);
}

std::uint64_t StorageModel::addDocument(std::uint64_t folderId, NewDocument fields) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    if (folders_.live(folderId) == nullptr) {
        throw std::invalid_argument("no container " + std::to_string(folderId));
    }
    StoredDocument document;
    document.id = nextId();
    document.folderId = folderId;
    document.name = std::move(fields.name);
    document.mimeType = std::move(fields.mimeType);
    document.length = fields.length;
    document.metadata = std::move(fields.metadata);
    document.category = std::move(fields.category);
    document.created = document.updated = ++clock_;
    const std::uint64_t id = document.id;
    documents_.add(std::move(document));
    return id;
}

std::optional<StorageModel::UserView> StorageModel::userWithId(std::uint64_t userId) const {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        for (const auto& [userName, user] : users_) {
            if (user->id == userId) {
                name = userName;
            }
        }
    }
    return name.empty() ? std::nullopt : user(name);
}

std::uint64_t StorageModel::addSharedContainer(const std::string& name, const std::string& system) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    return addContainerLocked(0, name, system, 0);
}

void StorageModel::listGroupsAtLogIn(GroupLister lister) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    groupLister_ = std::move(lister);
}

std::optional<StorageModel::UserView> StorageModel::user(const std::string& userName) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const auto found = users_.find(userName);
    if (found == users_.end()) {
        return std::nullopt;
    }
    const User& user = *found->second;
    return UserView{user.id,          user.tenant,           user.digestKey,
                    user.homeFolderId, user.libraryFolderId,  user.logins,
                    user.incomingFolderId, user.outgoingFolderId};
}

std::optional<StorageModel::TenantView> StorageModel::tenant(const std::string& name) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const auto found = tenants_.find(name);
    if (found == tenants_.end()) {
        return std::nullopt;
    }
    return TenantView{found->second->groupId, found->second->folderId, found->second->driveId};
}

std::optional<StorageModel::ContainerView> StorageModel::container(std::uint64_t id) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const Container* found = folders_.find(id);
    if (found == nullptr) {
        return std::nullopt;
    }
    const Container& container = *found;
    return ContainerView{container.id, container.parentId, container.name, container.deleted,
                         container.ownerId};
}

bool StorageModel::reachable(std::uint64_t id) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const Container* container = folders_.find(id);
    if (container == nullptr) {
        const StoredDocument* document = documents_.find(id);
        if (document == nullptr) return false;
        container = folders_.find(document->folderId);
        if (container == nullptr) return false;
    }
    for (; container != nullptr; container = folders_.find(container->parentId)) {
        if (container->deleted) return false;
    }
    return true;
}

std::optional<StorageModel::DocumentView> StorageModel::document(std::uint64_t id) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const StoredDocument* found = documents_.find(id);
    if (found == nullptr) {
        return std::nullopt;
    }
    return DocumentView{found->id, found->folderId, found->name};
}

std::vector<StorageModel::ContainerView> StorageModel::children(std::uint64_t parentId) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    std::vector<ContainerView> views;
    for (const Container* child : folders_.liveChildren(parentId)) {
        views.push_back(
            ContainerView{child->id, child->parentId, child->name, child->deleted, child->ownerId});
    }
    return views;
}

namespace {

StorageModel::DocumentRecord recordOf(std::uint64_t id, std::uint64_t folderId,
                                      const StorageModel::NewDocument& fields,
                                      std::uint64_t created, std::uint64_t updated) {
    StorageModel::DocumentRecord record;
    record.id = id;
    record.folderId = folderId;
    record.fields = fields;
    record.created = created;
    record.updated = updated;
    return record;
}

}  // namespace

std::vector<StorageModel::DocumentRecord> StorageModel::documentsIn(std::uint64_t folderId) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    std::vector<DocumentRecord> records;
    for (const StoredDocument* stored : documents_.in(folderId)) {
        records.push_back(
            recordOf(stored->id, stored->folderId,
                     {stored->name, stored->mimeType, stored->length, stored->metadata, stored->category},
                     stored->created, stored->updated));
    }
    return records;
}

std::optional<StorageModel::DocumentRecord> StorageModel::documentNamed(
    std::uint64_t folderId, const std::string& name) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const StoredDocument* stored = documents_.named(folderId, name);
    // A document in a removed folder is removed with it until a restore brings it back.
    if (stored == nullptr || !folders_.reachable(folderId)) {
        return std::nullopt;
    }
    return recordOf(stored->id, stored->folderId,
                    {stored->name, stored->mimeType, stored->length, stored->metadata, stored->category},
                    stored->created, stored->updated);
}

std::optional<StorageModel::DocumentRecord> StorageModel::editDocument(
    std::uint64_t id, const std::function<bool(DocumentRecord&)>& edit,
    const Announcement& announcement) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    StoredDocument* found = documents_.find(id);
    // A document in a removed folder is removed with it until a restore brings it back.
    if (found == nullptr || !folders_.reachable(found->folderId)) {
        return std::nullopt;
    }
    StoredDocument& stored = *found;
    DocumentRecord record =
        recordOf(stored.id, stored.folderId,
                 {stored.name, stored.mimeType, stored.length, stored.metadata, stored.category}, stored.created,
                 stored.updated);
    const bool changed = edit(record);
    const auto announce = [this, &announcement](const DocumentRecord& stored) {
        if (announcement) {
            const std::string message = announcement(stored);
            if (!message.empty()) announceLocked(message);
        }
    };
    if (record.remove) {
        documents_.erase(id);
        announce(record);
        return record;
    }
    if (changed) {
        documents_.place(stored, record.folderId, record.fields.name);
        stored.mimeType = record.fields.mimeType;
        stored.length = record.fields.length;
        stored.metadata = record.fields.metadata;
        stored.updated = ++clock_;
    }
    DocumentRecord result = recordOf(stored.id, stored.folderId,
                                     {stored.name, stored.mimeType, stored.length, stored.metadata, stored.category},
                                     stored.created, stored.updated);
    announce(result);
    return result;
}

std::string StorageModel::listingXml(const Container& outer,
                                     const std::vector<const Container*>& inner) const {
    // The line breaks matter: an outer element without any child node would be read as a
    // folder of its own, one holding only white space as an empty listing.
    std::string xml = std::string("<fs:folder xmlns:fs=\"") +
                      ServiceContract::kFolderSystemNamespace + "\" id='" +
                      std::to_string(outer.id) + "' name='" + Xml::escaped(outer.name) + "'>\n";
    for (const Container* child : inner) {
        xml += "  <fs:folder id='" + std::to_string(child->id) + "' name='" +
               Xml::escaped(child->name) + "' system='" + Xml::escaped(child->system) +
               "' created='" + Xml::isoTime(child->created) + "' updated='" +
               Xml::isoTime(child->updated) + "'/>\n";
    }
    return xml + "</fs:folder>";
}

// --- Dispatch ----------------------------------------------------------------------------

Reply StorageModel::refusal() const {
    Reply reply{401, "", ""};
    reply.headers.emplace_back("WWW-Authenticate", challenge_);
    return reply;
}

std::optional<Reply> StorageModel::answer(const RecordedRequest& request) {
    const std::string action = request.soapAction();
    Poco::URI uri;
    try {
        uri = Poco::URI(request.uri);
    } catch (const Poco::Exception&) {
        return Reply{400, "bad request address", "text/plain"};
    }
    const std::string path = uri.getPath();
    if (!action.empty()) {
        if (request.method != "POST" || path != "/v1/") {
            return std::nullopt;
        }
        return answerSoap(request, action);
    }
    Poco::StringTokenizer segments(path, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    if (segments.count() < 2 || segments[0] != "v1") {
        return std::nullopt;
    }
    const std::string& resource = segments[1];
    if (resource != "folders" && resource != "folderpath" && resource != "search") {
        return std::nullopt;
    }
    if (!request.authenticated) {
        return refusal();
    }
    std::uint32_t count = 1000;
    std::uint32_t offset = 0;
    std::string tag;
    for (const auto& [name, value] : uri.getQueryParameters()) {
        if (name == "count") {
            count = static_cast<std::uint32_t>(Xml::number(value));
        } else if (name == "offset") {
            offset = static_cast<std::uint32_t>(Xml::number(value));
        } else if (name == "tag") {
            tag = value;
        }
    }
    if (request.method == "GET" && resource == "folders" && segments.count() == 3) {
        return listFolder(Xml::number(segments[2]), count, offset);
    }
    if (request.method == "GET" && resource == "folderpath" && segments.count() >= 3) {
        // The raw path, so that "/" encoded inside a name stays inside the name.
        return folderPath(request.uri.substr(0, request.uri.find('?')).substr(
            std::string("/v1/folderpath").size()));
    }
    if (request.method == "GET" && resource == "search" && segments.count() == 3) {
        return tagSearch(Xml::number(segments[2]), tag, count, offset);
    }
    if (request.method == "POST" && resource == "folders" && segments.count() == 4) {
        return restoreFolder(Xml::number(segments[2]), Xml::number(segments[3]), request.body,
                             request.header("X-Client-Id").value_or(""));
    }
    return std::nullopt;
}

Reply StorageModel::answerSoap(const RecordedRequest& request, const std::string& action) {
    if (action == "login") {
        return login(request);
    }
    if (action == "createUser") {
        return createUser(request);
    }
    static const std::vector<std::string> known = {"newFolder",   "moveFolder",     "modifyFolder",
                                                   "deleteFolder", "splitFolderXML", "queryFolder"};
    if (std::find(known.begin(), known.end(), action) == known.end()) {
        return Xml::fault(400, "Unknown action", "The service has no action " + action);
    }
    if (!request.authenticated) {
        return refusal();
    }
    try {
        const std::string client = request.header("X-Client-Id").value_or("");
        if (action == "newFolder") return newFolder(request.body, client);
        if (action == "moveFolder") return moveFolder(request.body, client);
        if (action == "modifyFolder") return modifyFolder(request.body, client);
        if (action == "deleteFolder") return deleteFolder(request.body, client);
        if (action == "queryFolder") return queryFolder(request.body);
        return answerDeclaringNmb(action, "SUCCESS");  // a link changes nothing here
    } catch (const Poco::Exception& error) {
        return Xml::fault(400, "Malformed request", error.displayText());
    }
}

// --- Accounts ----------------------------------------------------------------------------

Reply StorageModel::login(const RecordedRequest& request) {
    const std::optional<std::string> authorization = request.header("Authorization");
    const std::optional<std::string> userName =
        authorization ? passwordCheck_.verify(request.method, request.uri, *authorization)
                      : std::nullopt;
    if (!userName) {
        return refusal();
    }
    // Asked before the model's lock is taken: the lister takes its own lock first.
    GroupLister lister;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        lister = groupLister_;
    }
    const std::string moreGroups = lister ? lister(this->user(*userName)->id) : std::string();
    std::lock_guard<std::mutex> lock(modelMutex_);
    User& user = *users_.at(*userName);
    const Tenant& tenant = *tenants_.at(user.tenant);
    if (request.header("TENANT").value_or("") != user.tenant) {
        return Xml::fault(403, "Wrong tenant", "The user does not belong to this tenant");
    }
    const bool offerIncoming = incomingDrives_;
    const std::uint64_t previousLogin = user.lastLogin;
    user.lastLogin = ++clock_;
    ++user.logins;

    // One element on a line of its own. The answer is indented, as the service writes it:
    // readers must not take white space for content.
    const auto line = [](int depth, const std::string& name, const std::string& value) {
        return std::string(2 * depth, ' ') + "<" + name + ">" + value + "</" + name + ">\n";
    };
    const auto drive = [&](std::uint64_t driveId, std::uint64_t folderId, const std::string& kind,
                           const std::string& name) {
        return "    <drive>\n" + line(3, "driveId", std::to_string(driveId)) +
               line(3, "ownerId", std::to_string(user.id)) +
               line(3, "folderId", std::to_string(folderId)) + line(3, "sysname", kind) +
               line(3, "name", name) + line(3, "system", kind) + line(3, "currentSize", "0") +
               line(3, "quotaLimit", std::to_string(kQuota)) +
               line(3, "maxFileSize", std::to_string(kMaxFileSize)) +
               line(3, "readLocked", "false") + line(3, "writeLocked", "false") +
               line(3, "created", Xml::isoTime(user.created)) + "    </drive>\n";
    };
    const std::string content =
        "\n" + line(1, "userid", std::to_string(user.id)) +
        line(1, "firstname", Xml::escaped(user.firstName)) +
        line(1, "lastname", Xml::escaped(user.lastName)) +
        line(1, "lastlogin", std::to_string(previousLogin)) +
        line(1, "logins", std::to_string(user.logins)) +
        line(1, "home", std::to_string(user.homeFolderId)) +
        line(1, "library", std::to_string(user.libraryFolderId)) +
        "  <groups>\n    <group id='" + std::to_string(tenant.groupId) + "' name='" +
        Xml::escaped(tenant.name) + "' driveId='" + std::to_string(tenant.driveId) +
        "' folderId='" + std::to_string(tenant.folderId) + "' memberId='" +
        std::to_string(user.id) + "' alias='" + Xml::escaped(user.name) +
        "' owner='false' role='member' tenantgroup='true'/>\n" + moreGroups +
        "  </groups>\n  <drives>\n" +
        drive(user.homeDriveId, user.homeFolderId, "home", "Home") +
        drive(user.libraryDriveId, user.libraryFolderId, "library", "Library") +
        (offerIncoming ? drive(user.incomingDriveId, user.incomingFolderId, "incoming", "Incoming")
                       : std::string()) +
        drive(user.outgoingDriveId, user.outgoingFolderId, "outgoing", "Outgoing") +
        "  </drives>\n";
    return answerDeclaringNmb("login", content);
}

Reply StorageModel::createUser(const RecordedRequest& request) {
    std::string userName, password, email, first, last, source;
    try {
        const Body body(request.body);
        userName = body.text("username");
        password = body.text("password");
        email = body.text("email");
        first = body.text("first");
        last = body.text("last");
        source = body.text("source");
    } catch (const Poco::Exception&) {
        return Reply{400, "INVALID_REQUEST", "text/plain"};
    }
    if (userName.empty() || password.empty()) {
        return Reply{400, "INVALID_REQUEST", "text/plain"};
    }
    if (email.find('@') == std::string::npos) {
        // The service answers some refusals with a page rather than a fault.
        return Reply{200, "<html><body><h1>Sign-up</h1><p>Invalid e-mail address</p>"
                          "<p>Please try again</p></body></html>",
                     "text/html"};
    }
    if (!tenant(source)) {
        return Xml::fault(404, "Unknown tenant", "No tenant named " + source);
    }
    if (user(userName)) {
        return Xml::fault(409, "User exists", "The user name " + userName + " is taken");
    }
    std::uint64_t id = 0;
    try {
        id = addUser(source, userName, password, first, last);
    } catch (const std::invalid_argument& error) {
        // Lost a race with another creation of the same name.
        return Xml::fault(409, "User exists", error.what());
    }
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        users_.at(userName)->email = email;
    }
    return answerDeclaringNmb("createUser", std::string("<status>SUCCESS</status><dc:user xmlns:dc=\"") +
                                        ServiceContract::kDirectoryNamespace + "\">" +
                                        std::to_string(id) + "</dc:user>");
}

// --- Folder changes ----------------------------------------------------------------------

Reply StorageModel::newFolder(const std::string& text, const std::string& client) {
    const Body body(text);
    const std::uint64_t parentId = body.id("folder");
    const std::string name = body.text("childFolder");
    std::lock_guard<std::mutex> lock(modelMutex_);
    const Container* parent = folders_.live(parentId);
    if (parent == nullptr) {
        return Xml::fault(404, "Not found", "No folder " + std::to_string(parentId));
    }
    if (name.empty()) {
        return Xml::fault(400, "Invalid name", "A folder needs a name");
    }
    if (folders_.taken(parentId, name)) {
        return Xml::fault(409, "Folder exists", "A folder named " + name + " exists");
    }
    const std::uint64_t id = addContainerLocked(parentId, name, "", parent->ownerId);
    announceLocked(PushMessages::folderChange("addFolder", false, client, id, parentId, name));
    return answerDeclaringNmb("newFolder", "<newFolderId>" + std::to_string(id) + "</newFolderId>");
}

Reply StorageModel::moveFolder(const std::string& text, const std::string& client) {
    const Body body(text);
    const std::uint64_t sourceId = body.id("srcFolder");
    const std::uint64_t folderId = body.id("srcChildFolder");
    const std::uint64_t destinationId = body.id("dstFolder");
    const std::string name = body.text("name");
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* folder = folders_.live(folderId);
    if (folder == nullptr || folder->parentId != sourceId ||
        folders_.live(destinationId) == nullptr) {
        return Xml::fault(404, "Not found",
                          "No such folder in the source folder, or no destination");
    }
    if (folders_.isBelow(destinationId, folderId)) {
        return Xml::fault(400, "Invalid move", "A folder cannot move into itself");
    }
    folders_.place(*folder, destinationId, name.empty() ? folder->name : name);
    folder->updated = ++clock_;
    // A move travels as its two halves, the second naming the new parent.
    announceLocked(PushMessages::folderChange("removeFolder", true, client, folderId, sourceId,
                                              folder->name));
    announceLocked(PushMessages::folderChange("addFolder", true, client, folderId, destinationId,
                                              folder->name));
    return answerDeclaringNmb("moveFolder", "SUCCESS");
}

Reply StorageModel::modifyFolder(const std::string& text, const std::string& client) {
    const Body body(text);
    const std::uint64_t parentId = body.id("folder");
    const std::uint64_t folderId = body.id("childFolder");
    const std::string name = body.text("name");
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* folder = folders_.live(folderId);
    if (folder == nullptr || folder->parentId != parentId) {
        return Xml::fault(404, "Not found", "No folder " + std::to_string(folderId) + " in " +
                                           std::to_string(parentId));
    }
    if (name.empty()) {
        return Xml::fault(400, "Invalid name", "A folder needs a name");
    }
    folders_.place(*folder, folder->parentId, name);
    folder->updated = ++clock_;
    announceLocked(
        PushMessages::folderChange("replaceFolder", false, client, folderId, parentId, name));
    return answerDeclaringNmb("modifyFolder", "SUCCESS");
}

Reply StorageModel::deleteFolder(const std::string& text, const std::string& client) {
    const Body body(text);
    const std::uint64_t folderId = body.id("childFolder");
    const std::uint64_t parentId = body.id("folder");
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* folder = folders_.live(folderId);
    if (folder == nullptr || folder->parentId != parentId) {
        return Xml::fault(404, "Not found", "No folder " + std::to_string(folderId) + " in " +
                                           std::to_string(parentId));
    }
    removeContainerLocked(*folder, client);
    return answerDeclaringNmb("deleteFolder", "SUCCESS");
}

bool StorageModel::removeContainer(std::uint64_t id, const std::string& client) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* folder = folders_.live(id);
    if (folder == nullptr) {
        return false;
    }
    removeContainerLocked(*folder, client);
    return true;
}

bool StorageModel::moveContainer(std::uint64_t id, std::uint64_t destinationId,
                                 const std::string& client) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* folder = folders_.live(id);
    if (folder == nullptr || folders_.live(destinationId) == nullptr ||
        folders_.isBelow(destinationId, id)) {
        return false;
    }
    const std::uint64_t sourceId = folder->parentId;
    folders_.place(*folder, destinationId, folder->name);
    folder->updated = ++clock_;
    announceLocked(PushMessages::folderChange("removeFolder", true, client, id, sourceId,
                                              folder->name));
    announceLocked(PushMessages::folderChange("addFolder", true, client, id, destinationId,
                                              folder->name));
    return true;
}

bool StorageModel::renameContainer(std::uint64_t id, const std::string& name,
                                   const std::string& client) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* folder = folders_.live(id);
    if (folder == nullptr || name.empty()) {
        return false;
    }
    folders_.place(*folder, folder->parentId, name);
    folder->updated = ++clock_;
    announceLocked(
        PushMessages::folderChange("replaceFolder", false, client, id, folder->parentId, name));
    return true;
}

void StorageModel::removeContainerLocked(Container& folder, const std::string& client) {
    folders_.remove(folder);
    folder.updated = ++clock_;
    announceLocked(PushMessages::folderChange("removeFolder", false, client, folder.id,
                                              folder.parentId, folder.name));
}

Reply StorageModel::restoreFolder(std::uint64_t parentId, std::uint64_t folderId,
                                  const std::string& text, const std::string& client) {
    std::string newName;
    try {
        const Body body(text);
        Poco::XML::Element* element = body.first("restoreFolder");
        if (element == nullptr) {
            return Xml::fault(400, "Malformed request", "No restoreFolder element");
        }
        newName = element->getAttribute("newName");
    } catch (const Poco::Exception& error) {
        return Xml::fault(400, "Malformed request", error.displayText());
    }
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* found = folders_.find(folderId);
    if (found == nullptr || found->parentId != parentId || !found->deleted) {
        return Xml::fault(404, "Not found", "No deleted folder " + std::to_string(folderId));
    }
    restoreContainerLocked(*found, newName.empty() ? found->name : newName, client);
    return Reply{200, "<restoreFolder id='" + std::to_string(folderId) + "'/>"};
}

bool StorageModel::restoreContainer(std::uint64_t id, const std::string& client) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    Container* found = folders_.find(id);
    if (found == nullptr || !found->deleted) {
        return false;
    }
    restoreContainerLocked(*found, found->name, client);
    return true;
}

void StorageModel::restoreContainerLocked(Container& folder, const std::string& name,
                                          const std::string& client) {
    folders_.restore(folder, name);
    folder.updated = ++clock_;
    // Told as the folder's addition: the push carries no word of a restore.
    announceLocked(PushMessages::folderChange("addFolder", false, client, folder.id,
                                              folder.parentId, folder.name));
}

// --- Announced changes -------------------------------------------------------------------

StorageModel::Footprint StorageModel::footprint() const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    Footprint footprint;
    footprint.containersKept = folders_.size();
    footprint.documentsKept = documents_.size();
    for (std::uint64_t id = 1; id <= lastId_; ++id) {
        if (folders_.reachable(id)) ++footprint.liveContainers;
    }
    for (const std::uint64_t folderId : documents_.folders()) {
        if (folders_.reachable(folderId)) footprint.liveDocuments += documents_.in(folderId).size();
    }
    return footprint;
}

void StorageModel::announceChangesTo(ChangeFeed feed) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    feed_ = std::move(feed);
}

void StorageModel::announce(const std::string& message) const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    announceLocked(message);
}

void StorageModel::announceLocked(const std::string& message) const {
    if (feed_) {
        feed_(message);
    }
}

// --- Listings ----------------------------------------------------------------------------

Reply StorageModel::listFolder(std::uint64_t folderId, std::uint32_t count, std::uint32_t offset) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    const Container* folder = folders_.live(folderId);
    if (folder == nullptr) {
        return Xml::fault(404, "Not found", "No folder " + std::to_string(folderId));
    }
    const std::vector<const Container*> all = folders_.liveChildren(folderId);
    const std::size_t begin = std::min<std::size_t>(offset, all.size());
    const std::size_t end = std::min<std::size_t>(begin + count, all.size());
    return Reply{200, listingXml(*folder, {all.begin() + begin, all.begin() + end})};
}

Reply StorageModel::folderPath(const std::string& rawPath) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    Poco::StringTokenizer segments(rawPath, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    if (segments.count() == 0) {
        return Xml::fault(400, "Malformed request", "No folder id");
    }
    const Container* current = folders_.live(Xml::number(segments[0]));
    if (current == nullptr) {
        return Xml::fault(404, "Not found", "No folder " + segments[0]);
    }
    const Container* outer = current;
    std::vector<const Container*> chain;
    for (std::size_t i = 1; i < segments.count(); ++i) {
        std::string name;
        Poco::URI::decode(segments[i], name);
        const Container* next = nullptr;
        for (const Container* child : folders_.liveChildren(current->id)) {
            if (child->name == name) {
                next = child;
                break;
            }
        }
        if (next == nullptr) {
            return Xml::fault(404, "Not found", "No folder named " + name);
        }
        chain.push_back(next);
        current = next;
    }
    // The chain nests, each folder inside the one before.
    std::string xml = std::string("<fs:folder xmlns:fs=\"") +
                      ServiceContract::kFolderSystemNamespace + "\" id='" +
                      std::to_string(outer->id) + "' name='" + Xml::escaped(outer->name) + "'>\n";
    for (const Container* link : chain) {
        xml += "<fs:folder id='" + std::to_string(link->id) + "' name='" +
               Xml::escaped(link->name) + "' system='" + Xml::escaped(link->system) + "'>\n";
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        xml += "</fs:folder>\n";
    }
    return Reply{200, xml + "</fs:folder>"};
}

void StorageModel::spreadPages(std::uint64_t folderId, std::size_t perPage) {
    std::lock_guard<std::mutex> lock(modelMutex_);
    if (perPage > 0) spread_[folderId] = perPage;
}

Reply StorageModel::queryFolder(const std::string& text) {
    const Body body(text);
    const std::vector<std::uint64_t> folderIds = body.ids("folder");
    const std::string query = lower(body.text("query"));
    const bool byUpdate = body.text("order") == "updated";
    const bool ascending = body.text("ascending") != "false";
    const long long requestedCount = std::strtoll(body.text("count").c_str(), nullptr, 10);
    const std::uint64_t count = requestedCount < 0 ? 0 : static_cast<std::uint64_t>(requestedCount);
    const std::uint64_t offset = Xml::number(body.text("offset"));

    std::lock_guard<std::mutex> lock(modelMutex_);
    if (folderIds.empty()) {
        return Xml::fault(400, "Malformed request", "No folder to query");
    }
    for (const std::uint64_t id : folderIds) {
        if (folders_.live(id) == nullptr) {
            return Xml::fault(404, "Not found", "No folder " + std::to_string(id));
        }
    }
    std::vector<const StoredDocument*> matches;
    const std::set<std::uint64_t> queried(folderIds.begin(), folderIds.end());
    for (const std::uint64_t folderId : queried) {
        for (const StoredDocument* document : documents_.in(folderId)) {
            if (query.empty() || answersQuery(document->name, document->metadata, query)) {
                matches.push_back(document);
            }
        }
    }
    std::sort(matches.begin(), matches.end(),
              [byUpdate, ascending](const StoredDocument* a, const StoredDocument* b) {
                  if (byUpdate && a->updated != b->updated) {
                      return ascending ? a->updated < b->updated : a->updated > b->updated;
                  }
                  const std::string left = lower(a->name);
                  const std::string right = lower(b->name);
                  if (left != right) {
                      return ascending ? left < right : left > right;
                  }
                  return a->id < b->id;
              });
    // Without a search text the offset counts the first folder's containers too.
    const std::uint64_t containersBefore =
        query.empty() ? folders_.liveChildCount(folderIds.front()) : 0;
    std::uint64_t first = offset > containersBefore ? offset - containersBefore : 0;
    std::uint64_t last = first + count;
    std::uint64_t total = matches.size();
    const auto spread = spread_.find(folderIds.front());
    if (spread != spread_.end() && queried.size() == 1 && query.empty() && count > 0) {
        const std::uint64_t perPage = spread->second;
        const std::uint64_t pages = (total + perPage - 1) / perPage;
        first = offset / count * perPage;
        last = first + perPage;
        // Full pages before the last, and the last as it is.
        total = pages == 0 ? 0 : (pages - 1) * count + total - (pages - 1) * perPage;
    }
    std::string entries;
    for (std::uint64_t i = first; i < matches.size() && i < last; ++i) {
        const StoredDocument& document = *matches[i];
        entries += "<atom:entry>\n  <atom:id>urn:vt:document:" + std::to_string(document.id) +
                   "</atom:id>\n" +
                   (document.category.empty()
                        ? std::string()
                        : "  <atom:category term='" + Xml::escaped(document.category) + "'/>\n") +
                   "  <atom:title>" + Xml::escaped(document.name) + "</atom:title>\n"
                   "  <atom:published>" + Xml::isoTime(document.created) + "</atom:published>\n"
                   "  <atom:updated>" + Xml::isoTime(document.updated) + "</atom:updated>\n"
                   "  <atom:link rel='edit-media' href='/v1/folders/" +
                   std::to_string(document.folderId) + "/documents/" + std::to_string(document.id) +
                   "' length='" + std::to_string(document.length) + "' type='" +
                   Xml::escaped(document.mimeType) + "'/>\n  <dc:folder>" +
                   std::to_string(document.folderId) + "</dc:folder>\n  <dc:document>" +
                   std::to_string(document.id) + "</dc:document>\n  <dc:md5>" +
                   Xml::md5Hex(document.name) + "</dc:md5>\n";
        for (const auto& [key, value] : document.metadata) {
            const std::string prefix = value.second ? "dc:" : "ni:";
            entries += "  <" + prefix + key + ">" + Xml::escaped(value.first) + "</" + prefix +
                       key + ">\n";
        }
        entries += "</atom:entry>\n";
    }
    return answerDeclaringNmb("queryFolder", Xml::atomFeed(entries, total, offset, count));
}

Reply StorageModel::tagSearch(std::uint64_t folderId, const std::string& tag, std::uint32_t count,
                              std::uint32_t offset) {
    std::string entries;
    std::uint64_t total = 0;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        if (folders_.live(folderId) == nullptr) {
            return Xml::fault(404, "Not found", "No folder " + std::to_string(folderId));
        }
        for (const StoredDocument* stored : documents_.in(folderId)) {
            const StoredDocument& document = *stored;
            bool tagged = false;
            for (const auto& [key, value] : document.metadata) {
                tagged = tagged || key == tag || value.first == tag;
            }
            if (!tagged) {
                continue;
            }
            if (total >= offset && total < std::uint64_t{offset} + count) {
                entries += "<atom:entry><atom:title>" + Xml::escaped(document.name) +
                           "</atom:title><dc:folder>" + std::to_string(document.folderId) +
                           "</dc:folder><dc:document>" + std::to_string(document.id) +
                           "</dc:document></atom:entry>\n";
            }
            ++total;
        }
    }
    return Reply{200, Xml::atomFeed(entries, total, offset, count)};
}

}  // namespace vt::testing
