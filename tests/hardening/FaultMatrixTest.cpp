// Every request method of the storage and collaboration request classes, driven against the
// local service under the normal reply and eleven ways of failing it. Each cell runs in a process of its own (the
// transport caches a host's challenge per process), so an abort fails exactly that cell.
//
// Each cell checks the promises every request makes, whatever the server does:
// - it ends in exactly one report, on the callback method the class defines for that outcome,
//   with the code the class documents (status notices and transfer progress are not reports);
// - it ends at all: a server that stalls or trickles is given up on (the cells run under
//   short transport bounds, so they wait seconds, not minutes);
// - a request that received a reply is never sent again, and a POST whose request went out
//   is never sent again either (the service may have carried it out); other requests whose
//   connection is dropped before any reply are sent ten times (the transport's attempts)
//   and then reported once.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/DocumentEndpoints.h"
#include "model/FavoriteEndpoints.h"
#include "model/GroupEndpoints.h"
#include "model/ShareEndpoints.h"
#include "model/TagEndpoints.h"
#include "model/WebShareEndpoints.h"
#include "records/ItemType.h"
#include "services/APIServiceNetwork.h"
#include "services/AccountServiceNetwork.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FavoriteServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "services/FolderServiceNetwork.h"
#include "services/GroupServiceNetwork.h"
#include "services/ShareServiceNetwork.h"
#include "services/TagServiceNetwork.h"
#include "services/WebShareServiceNetwork.h"
#include "support/RecordingAPIEvents.h"
#include "support/RecordingAccountEvents.h"
#include "support/RecordingCollaborationEvents.h"
#include "support/RecordingItemEvents.h"
#include "support/ScopedTransportBounds.h"
#include "support/ServerBehaviours.h"
#include "support/TransferRecorder.h"
#include "support/TransferServiceFixture.h"

namespace {

using vt::testing::RequestMatch;

constexpr std::uint64_t kRequest = 7;
constexpr std::uint64_t kBob = 4242;
constexpr std::uint64_t kCarl = 4343;
constexpr std::uint64_t kDan = 4444;
const std::string kContent = "the content of the plan";

// --- What a request reported --------------------------------------------------------------

// The reports in order, and the code of each error report among them.
struct Reports {
    std::vector<std::string> names;
    std::vector<std::uint32_t> codes;
};

// Reports of a CallLog-based recorder: each line's name, leaving out `notices`.
Reports fromLog(const CallLog& log, std::vector<std::uint32_t> codes,
                const std::vector<std::string>& notices = {}) {
    Reports reports;
    for (const std::string& line : log.calls()) {
        const std::string name = line.substr(0, line.find('('));
        if (std::find(notices.begin(), notices.end(), name) == notices.end()) {
            reports.names.push_back(name);
        }
    }
    reports.codes = std::move(codes);
    return reports;
}

// The recorders of tests/support, keeping the code of every error report as well. Requests
// report on the calling thread before they return, so the codes need no lock.
class ItemRecorder : public RecordingItemEvents {
public:
    Reports reports() const {
        Reports reports;
        for (const Call& call : calls()) {
            reports.names.push_back(call.name);
            if (call.name == "onItemError" || call.name == "onLoadError") {
                reports.codes.push_back(call.code);
            }
        }
        return reports;
    }
};

class AccountRecorder : public RecordingAccountEvents {
public:
    Reports reports() const {
        Reports reports;
        for (const Call& call : calls()) {
            if (call.name == "onAccountStatusChanged") {
                continue;  // a notice that precedes the report
            }
            reports.names.push_back(call.name);
            if (call.name == "onError") {
                reports.codes.push_back(call.code);
            }
        }
        return reports;
    }
};

class ApiRecorder : public RecordingAPIEvents {
public:
    void onAPIError(std::uint64_t r, std::uint32_t s, std::uint32_t code, std::string reason,
                    std::string message) override {
        codes.push_back(code);
        RecordingAPIEvents::onAPIError(r, s, code, std::move(reason), std::move(message));
    }
    Reports reports() const { return fromLog(log, codes); }
    std::vector<std::uint32_t> codes;
};

class GroupRecorder : public RecordingGroupEvents {
public:
    void onGroupError(std::uint64_t r, std::uint32_t operation, std::uint32_t s,
                      std::uint32_t code, std::string description, std::string detail) override {
        codes.push_back(code);
        RecordingGroupEvents::onGroupError(r, operation, s, code, std::move(description),
                                           std::move(detail));
    }
    Reports reports() const { return fromLog(log, codes); }
    std::vector<std::uint32_t> codes;
};

class ShareRecorder : public RecordingShareEvents {
public:
    void onShareError(std::uint64_t r, std::int32_t itemType, std::uint32_t operation,
                      std::uint32_t s, std::uint32_t code, std::string description,
                      std::string detail) override {
        codes.push_back(code);
        RecordingShareEvents::onShareError(r, itemType, operation, s, code,
                                           std::move(description), std::move(detail));
    }
    void onACLError(std::uint64_t r, std::int32_t itemType, std::uint32_t operation,
                    std::uint32_t s, std::uint32_t code, std::string description,
                    std::string detail) override {
        codes.push_back(code);
        RecordingShareEvents::onACLError(r, itemType, operation, s, code, std::move(description),
                                         std::move(detail));
    }
    Reports reports() const { return fromLog(log, codes); }
    std::vector<std::uint32_t> codes;
};

class WebShareRecorder : public RecordingWebShareEvents {
public:
    void onWebShareError(std::uint64_t r, std::int32_t itemType, std::uint32_t operation,
                         std::uint32_t s, std::uint32_t code, std::string reason,
                         std::string message) override {
        codes.push_back(code);
        RecordingWebShareEvents::onWebShareError(r, itemType, operation, s, code,
                                                 std::move(reason), std::move(message));
    }
    Reports reports() const { return fromLog(log, codes); }
    std::vector<std::uint32_t> codes;
};

class TransferReports : public TransferRecorder {
public:
    void onUploadFailed(NIMB::Document& document, std::uint64_t r, std::uint32_t code,
                        std::string reason, std::string message) override {
        codes.push_back(code);
        TransferRecorder::onUploadFailed(document, r, code, std::move(reason), std::move(message));
    }
    void onDownloadFailed(NIMB::Document& document, std::uint64_t r, std::uint32_t code,
                          std::string reason, std::string message) override {
        codes.push_back(code);
        TransferRecorder::onDownloadFailed(document, r, code, std::move(reason),
                                           std::move(message));
    }
    Reports reports() const { return fromLog(log, codes, {"chunkSent", "chunkReceived"}); }
    std::vector<std::uint32_t> codes;
};

// --- The world every request runs in --------------------------------------------------------

// What SetUp seeds, and one object of every request class (they are stateless).
//   Ann's home holds "Projects" (with "plan.txt", whose content is stored), "Archive" and a
//   removed "Old" that can be restored. A tag "colour: blue" sits on an item in her home.
//   Ann shares "Projects" with Bob. Ann owns the open group "Climbers" (Bob a member holding
//   the custom role "Belayers", Carl asking to join, Dan banned) and its sub-group "Sub"; Bob
//   owns "Outdoor club" (Ann a member) and the open "Boulderers". Ann publishes "Projects";
//   Bob publishes "plan.txt" (Ann subscribes to it) and "Archive" (nobody subscribes).
struct World {
    std::uint64_t user = 0;
    std::uint64_t sharedWith = 0;  // a second user of the service, whom shares may name
    std::uint64_t home = 0;
    std::uint64_t projects = 0;
    std::uint64_t archive = 0;
    std::uint64_t old = 0;
    std::uint64_t plan = 0;
    std::uint64_t share = 0;
    std::uint64_t climbers = 0;
    std::uint64_t sub = 0;
    std::uint64_t outdoor = 0;
    std::uint64_t boulderers = 0;
    std::uint64_t customRole = 0;
    std::uint64_t webShare = 0;
    std::uint64_t bobsPlanShare = 0;
    std::uint64_t bobsArchiveShare = 0;
    std::uint64_t favorite = 0;
    std::string directory;  // the local folder of the transfers, ending in "/"

    std::string userPath() const { return "/v1/users/" + std::to_string(user); }
    std::string documentsPath() const { return "/v1/documents/" + std::to_string(projects) + "/"; }
    NIMB::Document planDocument() const {
        NIMB::Document document("plan.txt");
        document.id = plan;
        document.folderId = projects;
        document.length = kContent.size();
        return document;
    }
    NIMB::ItemFilter filterOf(std::uint64_t container) const {
        NIMB::ItemFilter filter;
        filter.userId = user;
        filter.dataIds = {container};
        filter.count = 10;
        return filter;
    }

    NIMB::AccountServiceNetwork accounts;
    NIMB::APIServiceNetwork api;
    NIMB::DocumentServiceNetwork documents;
    NIMB::FolderServiceNetwork folders;
    NIMB::FolderDocumentServiceNetwork pages;
    NIMB::TagServiceNetwork tags;
    NIMB::FavoriteServiceNetwork favorites;
    NIMB::ShareServiceNetwork shares;
    NIMB::WebShareServiceNetwork webShares;
    NIMB::GroupServiceNetwork groups;
};

std::string n(std::uint64_t value) { return std::to_string(value); }

// --- The table -----------------------------------------------------------------------------

// The code a transport failure carries where a class passes the status on: 9000 plus the
// transport's own code.
constexpr std::uint32_t kTransportStatus = 0xFFFFFFFF;

// What one cell expects.
struct Cell {
    const char* report = nullptr;  // nullptr: the class defines no report for this outcome
    bool error = false;
    std::uint32_t code = 0;        // of an error report
    int requests = -1;             // -1: one for any reply; for the dropped connection one
                                   // for a POST, ten for other methods
};

Cell ok(const char* report) { return Cell{report, false, 0, -1}; }
Cell err(const char* report, std::uint32_t code) { return Cell{report, true, code, -1}; }
Cell silent() { return Cell{}; }
Cell sentOnce(Cell cell) {
    cell.requests = 1;
    return cell;
}

using Cells = std::array<Cell, 5>;  // by Behaviour, NormalReply to DropAfterRequest

// The usual row: a fault reports its code, an error page its status, a reply the reader
// cannot take the reply's status (200), a transport failure `transport`.
Cells reading(const char* success, const char* error, std::uint32_t transport = 0,
              std::uint32_t unreadable = 200) {
    return {ok(success), err(error, kFaultCode), err(error, 500), err(error, unreadable),
            err(error, transport)};
}
// A REST request with nothing to read in its reply: a 200 of the service's types (XML, plain
// text) is a success whatever its body. A SOAP request with nothing to read is a `reading` row:
// its reply must be the service's envelope all the same.
Cells plain(const char* success, const char* error, std::uint32_t transport = 0) {
    return {ok(success), err(error, kFaultCode), err(error, 500), ok(success),
            err(error, transport)};
}
// A request that sends nothing: the same immediate report whatever the service would do.
Cells sendsNothing(Cell report) {
    report.requests = 0;
    return {report, report, report, report, report};
}

using Match = std::function<RequestMatch(const World&)>;
using Issue = std::function<Reports(World&)>;

// Two-step requests: where the other step stands. A step that follows this one is sent only
// after this one succeeded; a step that precedes it was sent once, and answered normally.
enum class OtherStep { None, Follows, Precedes };

struct RequestCase {
    const char* name;
    Match match;  // the request the behaviour is scripted on and counted by
    Issue issue;  // issues the request against a fresh recorder and returns its reports
    Cells cells;
    OtherStep other = OtherStep::None;
    Match otherMatch = {};
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

Match soap(const char* action) {
    return [action](const World&) { return RequestMatch::soap(action); };
}
template <typename Path>
Match rest(const char* method, Path path) {
    return [method, path](const World& w) { return RequestMatch::rest(method, path(w)); };
}
Match nothing() {
    return [](const World&) { return RequestMatch::any(); };
}

template <typename Recorder, typename Call>
Issue with(Call call) {
    return [call](World& w) {
        Recorder recorder;
        call(w, &recorder);
        return recorder.reports();
    };
}
template <typename Call> Issue item(Call call) { return with<ItemRecorder>(call); }
template <typename Call> Issue account(Call call) { return with<AccountRecorder>(call); }
template <typename Call> Issue api(Call call) { return with<ApiRecorder>(call); }
template <typename Call> Issue group(Call call) { return with<GroupRecorder>(call); }
template <typename Call> Issue share(Call call) { return with<ShareRecorder>(call); }
template <typename Call> Issue webShare(Call call) { return with<WebShareRecorder>(call); }
template <typename Call> Issue transfer(Call call) { return with<TransferReports>(call); }

// Transfers stream without the transport's retry loop. A refusal of the service reports its
// status (a fault's too, with the fault's texts); a failure without an answer is 430 "Unknown
// Error"; a closed connection is sent once.
Cells transferCells(const char* success, const char* failure, Cell malformed) {
    return {ok(success), err(failure, kFaultStatus), err(failure, 500), malformed,
            sentOnce(err(failure, 430))};
}

const char* const kItemError = "onItemError";
const char* const kLoadError = "onLoadError";
const char* const kGroupError = "onGroupError";
const char* const kShareError = "onShareError";
const char* const kAclError = "onACLError";
const char* const kWebShareError = "onWebShareError";

const RequestCase kRequests[] = {
    // --- Account: status 9000 + code after the transport gives up; the reply text otherwise.
    {"Account_login", soap("login"),
     account([](World& w, auto* e) { w.accounts.login("ann", "secret", "acme", "matrix", e, kRequest); }),
     reading("onAccountLogin", "onError", kTransportStatus)},
    {"Account_loginWithoutClient", soap("login"),
     account([](World& w, auto* e) { w.accounts.login("ann", "secret", "acme", e, kRequest); }),
     reading("onAccountLogin", "onError", kTransportStatus)},
    {"Account_create", soap("createUser"),
     account([](World& w, auto* e) {
         w.accounts.create("zoe", "pw", "zoe@example.org", "Zoe", "Ng", "acme", "matrix", kRequest, e);
     }),
     reading("onAccountCreated", "onError", kTransportStatus)},
    {"Account_createWithoutClient", soap("createUser"),
     account([](World& w, auto* e) {
         w.accounts.create("zoe", "pw", "zoe@example.org", "Zoe", "Ng", "acme", kRequest, e);
     }),
     reading("onAccountCreated", "onError", kTransportStatus)},

    // --- Raw requests: the reply goes back unread, so a body that is not XML is a success.
    {"API_rest", rest("GET", [](const World& w) { return "/v1/folders/" + n(w.home) + "/"; }),
     api([](World& w, auto* e) {
         w.api.rest(w.user, "/v1/folders/" + n(w.home) + "/?tags=true&count=10&offset=0",
                    "text/xml", 1, e, kRequest);
     }),
     plain("onAPIRequest", "onAPIError")},
    {"API_soap", soap("queryFolder"),
     api([](World& w, auto* e) {
         w.api.soap(w.user, "<queryFolder><folder id='" + n(w.home) +
                                "'/><count>10</count><offset>0</offset></queryFolder>",
                    "queryFolder", e, kRequest);
     }),
     plain("onAPIRequest", "onAPIError")},

    // --- Document requests.
    {"Document_create", soap("createDocument"),
     item([](World& w, auto* e) { w.documents.create(w.user, w.projects, "notes.txt", {}, e, kRequest); }),
     reading("onDocumentAdded", kItemError)},
    {"Document_saveMetaData", soap("saveMetadata"),
     item([](World& w, auto* e) {
         w.documents.saveMetaData(w.user, w.projects, w.plan, "plan.txt", kContent.size(),
                                  "text/plain", {{"topic", {"climbing", true}}}, e, kRequest);
     }),
     reading("onMetadataAdded", kItemError)},
    {"Document_rename", soap("renameDocument"),
     item([](World& w, auto* e) { w.documents.rename(w.user, w.projects, w.plan, "plan-v2.txt", e, kRequest); }),
     reading("onDocumentRenamed", kItemError)},
    {"Document_remove", soap("deleteDocument"),
     item([](World& w, auto* e) { w.documents.remove(w.user, w.projects, w.plan, e, kRequest); }),
     reading("onDocumentRemoved", kItemError)},
    {"Document_move", soap("moveDocument"),
     item([](World& w, auto* e) { w.documents.move(w.user, w.projects, "plan.txt", w.archive, "plan.txt", e, kRequest); }),
     reading("onDocumentMoved", kItemError)},
    {"Document_copy", soap("copyDocument"),
     item([](World& w, auto* e) { w.documents.copy(w.user, w.projects, "plan.txt", w.archive, "plan.txt", e, kRequest); }),
     reading("onDocumentCopied", kItemError)},
    {"Document_getStreams", soap("getStreams"),
     item([](World& w, auto* e) { w.documents.getStreams(w.user, w.projects, w.plan, e, kRequest); }),
     reading("onStreamsLoaded", kItemError)},
    {"Document_getObjectSessionURL",
     rest("GET", [](const World& w) { return w.documentsPath() + n(w.plan) + "/session"; }),
     item([](World& w, auto* e) {
         w.documents.getObjectSessionURL(w.user, w.documentsPath() + n(w.plan) + "/session", e, kRequest);
     }),
     reading("onDocumentSessionLoaded", kLoadError)},
    // Documents are listed with their container: both report at once and send nothing.
    {"Document_load", nothing(),
     item([](World& w, auto* e) { w.documents.load(w.user, w.filterOf(w.projects), e, kRequest); }),
     sendsNothing(err(kLoadError, 0))},
    {"Document_search", nothing(),
     item([](World& w, auto* e) { w.documents.search(w.user, w.filterOf(w.projects), e, kRequest); }),
     sendsNothing(err(kLoadError, 0))},

    // --- Transfers.
    {"Transfer_uploadFile", rest("POST", [](const World& w) { return w.documentsPath(); }),
     transfer([](World& w, auto* r) {
         NIMB::Document document = w.planDocument();
         document.id = 0;
         w.documents.upload(w.user, document, w.directory, "upload.txt", kContent.size(), r, kRequest);
     }),
     // The upload's reply is the stored document's entry: one that cannot be read fails it.
     transferCells("uploadCompleted", "uploadFailed", err("uploadFailed", 430))},
    {"Transfer_uploadMemory", rest("POST", [](const World& w) { return w.documentsPath(); }),
     transfer([](World& w, auto* r) {
         std::string bytes = kContent;
         NIMB::Document document = w.planDocument();
         document.id = 0;
         w.documents.upload(w.user, reinterpret_cast<unsigned char*>(bytes.data()), document, r, kRequest);
     }),
     transferCells("uploadCompleted", "uploadFailed", err("uploadFailed", 430))},
    {"Transfer_uploadNamedMemory", rest("POST", [](const World& w) { return w.documentsPath(); }),
     transfer([](World& w, auto* r) {
         std::string bytes = kContent;
         const std::uint64_t length = bytes.size();
         NIMB::Document document = w.planDocument();
         document.id = 0;
         w.documents.upload(w.user, document, reinterpret_cast<unsigned char*>(bytes.data()),
                            "named.txt", length, r, kRequest);
     }),
     transferCells("uploadCompleted", "uploadFailed", err("uploadFailed", 430))},
    // A download's body is content, not XML: a 200 whose body matches its Content-Length is a
    // complete download whatever the bytes, so the "malformed" reply is a success. A page in
    // its place is not (a front's page, below).
    {"Transfer_downloadFile", rest("GET", [](const World& w) { return w.documentsPath() + n(w.plan) + "/1"; }),
     transfer([](World& w, auto* r) {
         const NIMB::Document document = w.planDocument();
         w.documents.download(w.user, document, w.directory, "copy.txt", document.length, r, kRequest);
     }),
     transferCells("downloadCompleted", "downloadFailed", ok("downloadCompleted"))},
    {"Transfer_downloadByName", rest("GET", [](const World& w) { return w.documentsPath() + "plan.txt/1"; }),
     transfer([](World& w, auto* r) {
         NIMB::Document document = w.planDocument();
         document.id = 0;  // only a document without an id is fetched by its name
         w.documents.downloadByName(w.user, document, w.directory, "plan.txt", r, kRequest);
     }),
     transferCells("downloadCompleted", "downloadFailed", ok("downloadCompleted"))},
    {"Transfer_downloadMemory", rest("GET", [](const World& w) { return w.documentsPath() + n(w.plan) + "/1"; }),
     transfer([](World& w, auto* r) {
         const NIMB::Document document = w.planDocument();
         w.documents.download(w.user, document, "plan.txt", document.length, r, kRequest);
     }),
     transferCells("downloadCompletedData", "downloadFailed", ok("downloadCompletedData"))},
    {"Transfer_downloadIntoBuffer", rest("GET", [](const World& w) { return w.documentsPath() + n(w.plan) + "/1"; }),
     transfer([](World& w, auto* r) {
         const NIMB::Document document = w.planDocument();
         unsigned char unused[4] = {};
         w.documents.download(w.user, document, unused, "plan.txt", document.length, r, kRequest);
     }),
     transferCells("downloadCompletedData", "downloadFailed", ok("downloadCompletedData"))},

    // --- Folder requests.
    {"Folder_create", soap("newFolder"),
     item([](World& w, auto* e) { w.folders.create(w.user, w.home, "Climbing", e, kRequest); }),
     reading("onFolderAdded", kItemError)},
    {"Folder_move", soap("moveFolder"),
     item([](World& w, auto* e) { w.folders.move(w.user, w.home, w.archive, w.projects, "Archive", e, kRequest); }),
     reading("onFolderMoved", kItemError)},
    {"Folder_rename", soap("modifyFolder"),
     item([](World& w, auto* e) { w.folders.rename(w.user, w.home, w.archive, "Attic", e, kRequest); }),
     reading("onFolderRenamed", kItemError)},
    {"Folder_remove", soap("deleteFolder"),
     item([](World& w, auto* e) { w.folders.remove(w.user, w.home, w.archive, e, kRequest); }),
     reading("onFolderRemoved", kItemError)},
    {"Folder_restore", rest("POST", [](const World& w) { return "/v1/folders/" + n(w.home) + "/" + n(w.old); }),
     item([](World& w, auto* e) { w.folders.restore(w.user, w.home, w.old, "Old", e, kRequest); }),
     plain("onFolderRestored", kItemError)},
    {"Folder_getFolders", rest("GET", [](const World& w) { return "/v1/folders/" + n(w.home) + "/"; }),
     item([](World& w, auto* e) { w.folders.getFolders(w.user, w.home, 0, 10, e, kRequest); }),
     reading("onFoldersLoaded", kItemError)},
    {"Folder_load", rest("GET", [](const World& w) { return "/v1/folders/" + n(w.home) + "/"; }),
     item([](World& w, auto* e) { w.folders.load(w.user, w.filterOf(w.home), e, kRequest); }),
     reading("onFoldersLoaded", kItemError)},
    // A link has no success report (the callback interface has no operation for it); its
    // failures are reported like any other folder request's.
    {"Folder_linkFolder", soap("splitFolderXML"),
     item([](World& w, auto* e) { w.folders.linkFolder(w.user, w.archive, w.projects, "Archive", e, kRequest); }),
     {silent(), err(kItemError, kFaultCode), err(kItemError, 500), err(kItemError, 200), err(kItemError, 0)}},
    {"Folder_search", nothing(),
     item([](World& w, auto* e) { w.folders.search(w.user, w.filterOf(w.home), e, kRequest); }),
     sendsNothing(err(kLoadError, 0))},

    // --- Folder-and-document pages. A page is two requests: the container listing, then,
    // from inside its reply handler, the document query. Each step has its own row; the
    // behaviour is scripted on that step and the count is of that step's requests. A listing
    // that fails ends the page before the query is sent; a failing query follows one
    // successful listing. The listings report the HTTP status even for a fault.
    {"Page_listingStep", rest("GET", [](const World& w) { return "/v1/folders/" + n(w.home) + "/"; }),
     item([](World& w, auto* e) { w.pages.load(w.user, w.filterOf(w.home), e, kRequest); }),
     {ok("onFolderDocumentsLoaded"), err(kLoadError, kFaultStatus), err(kLoadError, 500),
      err(kLoadError, 200), err(kLoadError, kTransportStatus)},
     OtherStep::Follows, soap("queryFolder")},
    {"Page_queryStep", soap("queryFolder"),
     item([](World& w, auto* e) { w.pages.load(w.user, w.filterOf(w.home), e, kRequest); }),
     reading("onFolderDocumentsLoaded", kLoadError, kTransportStatus),
     OtherStep::Precedes, rest("GET", [](const World& w) { return "/v1/folders/" + n(w.home) + "/"; })},
    {"Page_path", rest("GET", [](const World& w) { return "/v1/folderpath/" + n(w.home) + "/Projects/"; }),
     item([](World& w, auto* e) {
         NIMB::ItemFilter filter = w.filterOf(w.home);
         filter.path = "/Projects";
         w.pages.load(w.user, filter, e, kRequest);
     }),
     {ok("onFolderWithPathLoaded"), err(kLoadError, kFaultStatus), err(kLoadError, 500),
      err(kLoadError, 200), err(kLoadError, kTransportStatus)}},
    {"Page_searchByTag", rest("GET", [](const World& w) { return "/v1/search/" + n(w.home); }),
     item([](World& w, auto* e) {
         NIMB::ItemFilter filter = w.filterOf(w.home);
         filter.query = "colour:blue";
         w.pages.search(w.user, filter, e, kRequest);
     }),
     reading("onFolderDocumentsLoaded", kLoadError, kTransportStatus)},

    // --- Tag loader: any status above 200 is "getTags error" with that status, checked
    // before the fault, so a fault sent with status 500 reports 500.
    {"Tag_load", rest("GET", [](const World& w) { return "/v1/tags/" + n(w.home) + "/"; }),
     item([](World& w, auto* e) {
         NIMB::ItemFilter filter = w.filterOf(w.home);
         filter.query = "colour";
         w.tags.load(w.user, filter, e, kRequest);
     }),
     {ok("onKeyValuesLoaded"), err(kItemError, kFaultStatus), err(kItemError, 500),
      err(kItemError, 200), err(kItemError, kTransportStatus)}},
    {"Tag_search", nothing(),
     item([](World& w, auto* e) { w.tags.search(w.user, w.filterOf(w.home), e, kRequest); }),
     sendsNothing(err(kItemError, 400))},

    // --- Favourite loader: a reply that is not XML comes back with its status.
    {"Favorite_load",
     rest("GET", [](const World& w) { return w.userPath() + "/favorites/" + n(w.favorite) + "/webshare"; }),
     item([](World& w, auto* e) {
         NIMB::ItemFilter filter = w.filterOf(w.home);
         filter.subscribeId = w.favorite;
         filter.subscribeOwnerId = kBob;
         w.favorites.load(w.user, filter, e, kRequest);
     }),
     reading("onFolderDocumentsLoaded", kLoadError)},
    {"Favorite_search", nothing(),
     item([](World& w, auto* e) { w.favorites.search(w.user, w.filterOf(w.home), e, kRequest); }),
     sendsNothing(err(kLoadError, 400))},

    // --- Shares and access lists.
    {"Share_createShare", soap("createShare"),
     share([](World& w, auto* e) {
         w.shares.createShare(w.user, w.sharedWith, w.archive, w.home, NIMB::ItemType::Folder, "for Bob", e, kRequest);
     }),
     reading("onCreateShare", kShareError)},
    {"Share_deleteShare", soap("deleteShare"),
     share([](World& w, auto* e) { w.shares.deleteShare(w.user, w.share, e, kRequest); }),
     reading("onDeleteShare", kShareError)},
    {"Share_listAvailableShares", soap("listAvailableShares"),
     share([](World& w, auto* e) { w.shares.listAvailableShares(w.user, e, kRequest); }),
     reading("onListAvailableShares", kShareError)},
    {"Share_listMyShares", soap("listMyShares"),
     share([](World& w, auto* e) { w.shares.listMyShares(w.user, e, kRequest); }),
     reading("onListMyShares", kShareError)},
    {"Share_getFolderACL", soap("getFolderACL"),
     share([](World& w, auto* e) { w.shares.getFolderACL(w.user, w.home, w.projects, e, kRequest); }),
     reading("onGetAcl", kAclError, kTransportStatus)},
    {"Share_setFolderACL", soap("setFolderACL"),
     share([](World& w, auto* e) {
         w.shares.setFolderACL(w.user, {{kBob, {1, NIMB::AclScope::User}}}, w.home, w.projects, "v0", e, kRequest);
     }),
     reading("onSetAcl", kAclError)},
    {"Share_getDocumentACL", soap("getDocumentACL"),
     share([](World& w, auto* e) { w.shares.getDocumentACL(w.user, w.projects, w.plan, e, kRequest); }),
     reading("onGetAcl", kAclError, kTransportStatus)},
    {"Share_setDocumentACL", soap("setDocumentACL"),
     share([](World& w, auto* e) {
         w.shares.setDocumentACL(w.user, {{kBob, {1, NIMB::AclScope::User}}}, w.projects, w.plan, "v0", e, kRequest);
     }),
     reading("onSetAcl", kAclError)},

    // --- Web shares and favourites: a transport failure and a reply the readers cannot take
    // both report code 0 with the body as the texts.
    {"WebShare_listMyWebShares", rest("GET", [](const World& w) { return w.userPath() + "/webshares/"; }),
     webShare([](World& w, auto* e) { w.webShares.listMyWebShares(w.user, NIMB::WebShareFilter(), e, kRequest); }),
     reading("onListMyWebShares", kWebShareError, 0, 0)},
    {"WebShare_getWebShareContent",
     rest("GET", [](const World& w) { return w.userPath() + "/webshares/" + n(w.webShare); }),
     webShare([](World& w, auto* e) { w.webShares.getWebShareContent(w.user, w.webShare, e, kRequest); }),
     reading("onGetWebShare", kWebShareError, 0, 0)},
    {"WebShare_publishWebShare", rest("POST", [](const World& w) { return w.userPath() + "/webshares"; }),
     webShare([](World& w, auto* e) {
         w.webShares.publishWebShare(w.user, w.projects, w.plan, "Plan share", 1, 1, "mine", "", "", e, kRequest);
     }),
     reading("onPublishItem", kWebShareError, 0, 0)},
    {"WebShare_unpublishWebShare",
     rest("DELETE", [](const World& w) { return w.userPath() + "/webshares/" + n(w.webShare); }),
     webShare([](World& w, auto* e) { w.webShares.unpublishWebShare(w.user, w.webShare, e, kRequest); }),
     plain("onUnpublishItem", kWebShareError)},
    {"WebShare_changeProperties",
     rest("POST", [](const World& w) { return w.userPath() + "/webshares/" + n(w.webShare); }),
     webShare([](World& w, auto* e) {
         w.webShares.changeProperties(w.user, w.webShare, "Renamed", 1, 1, "", "mine", "", e, kRequest);
     }),
     plain("onPropertiesChanged", kWebShareError)},
    // The favourites listing is a chain: the listing, then one fetch per favourite listed (one
    // here). Each step has its own row, counted by its own requests; a failing listing sends
    // no fetch, a failing fetch ends the listing with the fetch's error.
    {"WebShare_listMyFavorites_listingStep",
     rest("GET", [](const World& w) { return w.userPath() + "/favorites/"; }),
     webShare([](World& w, auto* e) { w.webShares.listMyFavorites(w.user, NIMB::FavoritesFilter(), e, kRequest); }),
     reading("onListMyFavorites", kWebShareError, 0, 0),
     OtherStep::Follows, rest("GET", [](const World& w) { return w.userPath() + "/favorites/" + n(w.favorite); })},
    {"WebShare_listMyFavorites_fetchStep",
     rest("GET", [](const World& w) { return w.userPath() + "/favorites/" + n(w.favorite); }),
     webShare([](World& w, auto* e) { w.webShares.listMyFavorites(w.user, NIMB::FavoritesFilter(), e, kRequest); }),
     reading("onListMyFavorites", kWebShareError, 0, 0),
     OtherStep::Precedes, rest("GET", [](const World& w) { return w.userPath() + "/favorites/"; })},
    {"WebShare_getFavorite",
     rest("GET", [](const World& w) { return w.userPath() + "/favorites/" + n(w.favorite); }),
     webShare([](World& w, auto* e) { w.webShares.getFavorite(w.user, w.favorite, e, kRequest); }),
     reading("onGetFavorite", kWebShareError, 0, 0)},
    {"WebShare_subscribeToWebShare", rest("POST", [](const World& w) { return w.userPath() + "/favorites"; }),
     webShare([](World& w, auto* e) {
         w.webShares.subscribeToWebShare(w.user, kBob, "bob", w.bobsArchiveShare, "Archive", "", "Bob's archive", e, kRequest);
     }),
     reading("onSubscribeToItem", kWebShareError, 0, 0)},
    {"WebShare_unsubscribeFromWebShare",
     rest("DELETE", [](const World& w) { return w.userPath() + "/favorites/" + n(w.favorite); }),
     webShare([](World& w, auto* e) { w.webShares.unsubscribeFromWebShare(w.user, w.favorite, e, kRequest); }),
     plain("onUnsubscribeFromItem", kWebShareError)},

    // --- Groups. Six requests have no success report (the callback interface has no
    // operation for them): they report only their failures.
    {"Group_create", soap("createGroup"),
     group([](World& w, auto* e) { w.groups.create(w.user, "Hikers", "annie", 0, "public", "open", e, kRequest); }),
     reading("onGroupAdded", kGroupError)},
    {"Group_joinGroup", soap("requestGroupMembership"),
     group([](World& w, auto* e) { w.groups.joinGroup(w.user, w.boulderers, "annie", "hi", "public", e, kRequest); }),
     reading("onMemberJoinGroup", kGroupError)},
    {"Group_leaveGroup", soap("leaveGroup"),
     group([](World& w, auto* e) { w.groups.leaveGroup(w.user, w.outdoor, e, kRequest); }),
     reading("onMemberLeaveGroup", kGroupError)},
    {"Group_remove", soap("removeGroup"),
     group([](World& w, auto* e) { w.groups.remove(w.user, w.climbers, w.sub, e, kRequest); }),
     reading("onGroupRemoved", kGroupError)},
    {"Group_searchGroups", soap("queryGroupDB"),
     group([](World& w, auto* e) {
         w.groups.searchGroups(w.user, "climb", 0, e, "name", true, false, "", 10, 0, kRequest);
     }),
     reading("onGroupSearchLoaded", kGroupError)},
    {"Group_inviteMember", soap("inviteGroupUser"),
     group([](World& w, auto* e) { w.groups.inviteMember(w.user, w.climbers, kCarl, e, "join us", kRequest); }),
     {silent(), err(kGroupError, kFaultCode), err(kGroupError, 500), err(kGroupError, 200), err(kGroupError, 0)}},
    {"Group_acceptJoinRequest", soap("acceptJoinGroupRequest"),
     group([](World& w, auto* e) { w.groups.acceptJoinRequest(w.user, w.climbers, kCarl, "welcome", e, kRequest); }),
     {silent(), err(kGroupError, kFaultCode), err(kGroupError, 500), err(kGroupError, 200), err(kGroupError, 0)}},
    {"Group_rejectJoinRequest", soap("rejectJoinGroupRequest"),
     group([](World& w, auto* e) { w.groups.rejectJoinRequest(w.user, w.climbers, kCarl, "sorry", e, kRequest); }),
     {silent(), err(kGroupError, kFaultCode), err(kGroupError, 500), err(kGroupError, 200), err(kGroupError, 0)}},
    // Read for its failures only.
    {"Group_listJoinRequests", soap("listJoinGroupRequests"),
     group([](World& w, auto* e) { w.groups.listJoinRequests(w.user, w.climbers, e, kRequest); }),
     {silent(), err(kGroupError, kFaultCode), err(kGroupError, 500), err(kGroupError, 200), err(kGroupError, 0)}},
    {"Group_listInvites", soap("listInvitedUsers"),
     group([](World& w, auto* e) { w.groups.listInvites(w.user, w.climbers, e, kRequest); }),
     {silent(), err(kGroupError, kFaultCode), err(kGroupError, 500), err(kGroupError, 200), err(kGroupError, 0)}},
    {"Group_listContactRoles", soap("listContactRoles"),
     group([](World& w, auto* e) { w.groups.listContactRoles(w.user, w.climbers, e, kRequest); }),
     {silent(), err(kGroupError, kFaultCode), err(kGroupError, 500), err(kGroupError, 200), err(kGroupError, 0)}},
    {"Group_rename", soap("renameGroup"),
     group([](World& w, auto* e) { w.groups.rename(w.user, 0, w.climbers, "Alpinists", e, kRequest); }),
     reading("onGroupRenamed", kGroupError)},
    {"Group_listMembers", soap("listGroupUsers"),
     group([](World& w, auto* e) { w.groups.listMembers(w.user, w.climbers, e, kRequest); }),
     reading("onListMembers", kGroupError)},
    {"Group_listRoles", soap("listRoles"),
     group([](World& w, auto* e) { w.groups.listRoles(w.user, w.climbers, e, kRequest); }),
     reading("onListRoles", kGroupError)},
    {"Group_createRole", soap("createRole"),
     group([](World& w, auto* e) { w.groups.createRole(w.user, w.climbers, "Leaders", e, kRequest); }),
     reading("onRoleCreated", kGroupError)},
    {"Group_addRoleMember", soap("addRoleMember"),
     group([](World& w, auto* e) { w.groups.addRoleMember(w.user, w.climbers, w.customRole, w.user, e, kRequest); }),
     reading("onRoleMemberAdded", kGroupError)},
    {"Group_listRoleMembers", soap("listRoleUsers"),
     group([](World& w, auto* e) { w.groups.listRoleMembers(w.user, w.climbers, w.customRole, e, kRequest); }),
     reading("onListRoleMembers", kGroupError)},
    {"Group_removeRoleMember", soap("removeRoleMember"),
     group([](World& w, auto* e) { w.groups.removeRoleMember(w.user, w.climbers, w.customRole, kBob, e, kRequest); }),
     reading("onRoleMemberRemoved", kGroupError)},
    {"Group_removeRole", soap("removeRole"),
     group([](World& w, auto* e) { w.groups.removeRole(w.user, w.climbers, w.customRole, e, kRequest); }),
     reading("onRoleRemoved", kGroupError)},
    {"Group_kickMember", soap("kickGroupUser"),
     group([](World& w, auto* e) { w.groups.kickMember(w.user, w.climbers, kBob, e, "rude", kRequest); }),
     reading("onMemberKicked", kGroupError)},
    {"Group_banMember", soap("banGroupUser"),
     group([](World& w, auto* e) { w.groups.banMember(w.user, w.climbers, kBob, e, "rude", kRequest); }),
     reading("onMemberBanned", kGroupError)},
    {"Group_unBanMember", soap("unbanGroupUser"),
     group([](World& w, auto* e) { w.groups.unBanMember(w.user, w.climbers, kDan, e, kRequest); }),
     reading("onMemberUnBanned", kGroupError)},
    {"Group_listBannedMembers", soap("listBannedUsers"),
     group([](World& w, auto* e) { w.groups.listBannedMembers(w.user, w.climbers, e, kRequest); }),
     reading("onListBannedMembers", kGroupError)},
    // The groups come with the log-in answer: the listing reports at once.
    {"Group_listGroups", nothing(),
     group([](World& w, auto* e) { w.groups.listGroups(w.user, e, kRequest); }),
     sendsNothing(ok("onListGroups"))},
};

// --- The test ------------------------------------------------------------------------------

class FaultMatrixTest : public TransferServiceTest,
                        public ::testing::WithParamInterface<std::tuple<RequestCase, Behaviour>> {
protected:
    void SetUp() override {
        TransferServiceTest::SetUp();
        using vt::testing::StorageModel;
        auto storage = model().shared_from_this();
        auto documents = vt::testing::DocumentEndpoints::attach(service(), storage);
        auto shares = vt::testing::ShareEndpoints::attach(service(), storage);
        auto groups = vt::testing::GroupEndpoints::attach(service(), storage);
        auto webShares = vt::testing::WebShareEndpoints::attach(service(), storage);
        vt::testing::FavoriteEndpoints::attach(service(), storage, webShares);
        auto tags = vt::testing::TagEndpoints::attach(service(), storage);

        world.user = userId();
        world.sharedWith = model().addUser(kTenant, "bob", "hunter2");
        world.home = homeId();
        world.directory = directory();
        world.projects = model().addContainer(world.home, "Projects");
        world.archive = model().addContainer(world.home, "Archive");
        StorageModel::NewDocument plan;
        plan.name = "plan.txt";
        plan.length = kContent.size();
        world.plan = model().addDocument(world.projects, plan);
        store().put(world.projects, world.plan, 1, "plan.txt", kContent);
        writeFile(localFile("upload.txt"), kContent);
        tags->tagItem(world.home, "Holiday photo", {{"colour", "blue"}});

        vt::testing::ShareEndpoints::Share projectsShare;
        projectsShare.ownerId = world.user;
        projectsShare.description = "for Bob";
        projectsShare.folders = {{world.home, world.projects}};
        projectsShare.users = {kBob};
        world.share = shares->addShare(projectsShare);

        world.climbers = groups->addGroup(groupOf("Climbers", world.user, "open"));
        groups->addMember(world.climbers, {kBob, "bobby"});
        groups->addJoinRequest(world.climbers, {kCarl, "carl", "please", 0});
        groups->addBan(world.climbers, {kDan, "dan", world.user, 0, "spam"});
        world.customRole = groups->addRole(world.climbers, {0, "Belayers", "Custom", {kBob}});
        world.sub = groups->addGroup(groupOf("Sub", world.user, "open", world.climbers));
        world.outdoor = groups->addGroup(groupOf("Outdoor club", kBob, "open"));
        groups->addMember(world.outdoor, {world.user, "annie"});
        world.boulderers = groups->addGroup(groupOf("Boulderers", kBob, "open"));

        world.webShare = webShares->addWebShare(webShareOf(world.user, "ann", "Projects share", 0, world.projects));
        world.bobsPlanShare = webShares->addWebShare(webShareOf(kBob, "bob", "Plan", world.projects, world.plan));
        world.bobsArchiveShare = webShares->addWebShare(webShareOf(kBob, "bob", "Archive", 0, world.archive));
        world.favorite = webShares->addFavorite({0, world.user, world.bobsPlanShare, "Bob's plan", "", 0});

        // A removed folder to restore: the model removes only through the request.
        world.old = model().addContainer(world.home, "Old");
        ItemRecorder removal;
        world.folders.remove(world.user, world.home, world.old, &removal, 0);
        ASSERT_EQ(removal.reports().names, std::vector<std::string>{"onFolderRemoved"});
        service().clearLog();
    }

    static vt::testing::GroupEndpoints::Group groupOf(const std::string& name, std::uint64_t owner,
                                                      const std::string& application,
                                                      std::uint64_t parent = 0) {
        vt::testing::GroupEndpoints::Group group;
        group.name = name;
        group.ownerId = owner;
        group.ownerAlias = owner == kBob ? "bobby" : "annie";
        group.application = application;
        group.parentId = parent;
        return group;
    }

    static vt::testing::WebShareEndpoints::WebShare webShareOf(std::uint64_t owner,
                                                               const std::string& ownerName,
                                                               const std::string& name,
                                                               std::uint64_t folderId,
                                                               std::uint64_t itemId) {
        vt::testing::WebShareEndpoints::WebShare share;
        share.ownerId = owner;
        share.ownerName = ownerName;
        share.name = name;
        share.folderId = folderId;
        share.itemId = itemId;
        return share;
    }

    World world;
};

// A front's own page in place of the reply (200, HTML) is not the service's answer: every
// request that sends fails with the page's status (200), but for the raw requests, whose
// caller reads the reply itself, and the transfers, which fail without the service's answer
// as they do for any reply they cannot take (430).
Cell frontPageCell(const RequestCase& request) {
    const Cell& refused = request.cells[SoapFault];
    if (request.cells[DropAfterRequest].requests == 0) return request.cells[DropAfterRequest];
    if (std::string(request.name).rfind("API_", 0) == 0) return request.cells[NormalReply];
    if (std::string(request.name).rfind("Transfer_", 0) == 0) return err(refused.report, 430);
    return err(refused.report, 200);
}

// What a cell expects of the requests it counts: between `least` and `most`.
struct Count {
    std::size_t least;
    std::size_t most;
};

// The methods that the service may carry out twice when asked twice.
bool isPost(const RequestMatch& match) { return match.method == "POST" || !match.soapAction.empty(); }

TEST_P(FaultMatrixTest, EndsInExactlyOneReport) {
    const RequestCase& request = std::get<0>(GetParam());
    const Behaviour behaviour = std::get<1>(GetParam());
    const RequestMatch match = request.match(world);
    const Cell& dropped = request.cells[DropAfterRequest];
    const bool sendsNothing = dropped.requests == 0;
    const bool post = isPost(match);

    // The new columns are judged by the row's first five. A stalled exchange fails like a
    // dropped one; a trickled reply either completes before its body is due or fails so;
    // an oversized one cannot be read, like a malformed one; a body cut short, or a connection
    // closed in good order without a reply, fails like a dropped connection.
    Cell cell;
    bool checkCode = true;
    std::vector<Cell> alternatives;  // Trickle: either of two outcomes
    Count count{1, 1};
    switch (behaviour) {
        case NormalReply:
        case SoapFault:
        case HtmlError:
        case Malformed:
            cell = request.cells[behaviour];
            break;
        case DropAfterRequest:
            cell = dropped;
            count = post || dropped.requests >= 0 ? Count{1, 1} : Count{10, 10};
            break;
        case StallBeforeTls:
            cell = dropped;
            count = {0, 0};
            // A step before this one stalls too and ends the request with its own code.
            checkCode = request.other != OtherStep::Precedes;
            break;
        case StallAfterRequest:
            cell = dropped;
            // Other methods are tried again while the exchange has time left.
            count = post || dropped.requests >= 0 ? Count{1, 1} : Count{1, 10};
            break;
        case Trickle:
            alternatives = {request.cells[NormalReply], dropped};
            break;
        case ShortBody:
        case ClosedWithoutReply:
            cell = dropped;
            count = post || dropped.requests >= 0 ? Count{1, 1} : Count{1, 10};
            break;
        case FrontPage:
            cell = frontPageCell(request);
            break;
        case Oversize:
            cell = request.cells[Malformed];
            // The reader's complaint about a body it cannot take is not this matrix's concern.
            checkCode = false;
            break;
    }
    if (sendsNothing) count = {0, 0};
    if (alternatives.empty()) alternatives = {cell};
    if (cell.requests >= 0 && behaviour <= DropAfterRequest) {
        count = {static_cast<std::size_t>(cell.requests), static_cast<std::size_t>(cell.requests)};
    }

    std::optional<ScopedTransportBounds> brief;
    if (behaviour > DropAfterRequest) brief.emplace(ScopedTransportBounds::brief());
    scriptBehaviour(service(), behaviour, match);

    const Reports reports = request.issue(world);

    const auto expectedNames = [](const Cell& c) {
        return c.report == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.report};
    };
    const Cell* matched = nullptr;
    for (const Cell& candidate : alternatives) {
        if (reports.names == expectedNames(candidate)) matched = &candidate;
    }
    ASSERT_NE(matched, nullptr) << "reports: " << ::testing::PrintToString(reports.names);
    if (matched->error) {
        ASSERT_EQ(reports.codes.size(), 1u);
        if (!checkCode) {
        } else if (matched->code == kTransportStatus) {
            EXPECT_GE(reports.codes.front(), 9000u);
            EXPECT_LT(reports.codes.front(), 10000u);
        } else {
            EXPECT_EQ(reports.codes.front(), matched->code);
        }
    } else {
        EXPECT_TRUE(reports.codes.empty());
    }
    const std::size_t requests = service().requestCount(match);
    EXPECT_GE(requests, count.least);
    EXPECT_LE(requests, count.most);
    if (request.other != OtherStep::None && behaviour != StallBeforeTls) {
        const bool succeeded = !matched->error && matched->report != nullptr;
        const std::size_t otherRequests =
            request.other == OtherStep::Precedes || succeeded ? 1u : 0u;
        EXPECT_EQ(service().requestCount(request.otherMatch(world)), otherRequests)
            << "requests of the other step";
    }
    if (behaviour == StallBeforeTls) {
        EXPECT_EQ(service().requestCount(), 0u) << "a request passed a handshake that never ended";
    }
}

std::string cellName(const ::testing::TestParamInfo<std::tuple<RequestCase, Behaviour>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + nameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrixTest,
                         ::testing::Combine(::testing::ValuesIn(kRequests),
                                            ::testing::ValuesIn(kBehaviours)),
                         cellName);

}  // namespace
