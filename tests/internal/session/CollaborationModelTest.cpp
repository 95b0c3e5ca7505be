#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/cache/DirectoryCache.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/collaboration/PublishManagerInternal.h"
#include "internal/collaboration/ShareManagerInternal.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Filter.h"
#include "internal/model/Group.h"
#include "internal/model/Member.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Publish.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/model/ShareEventProtocol.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/VantrelInternal.h"
#include "support/AwaitedQueryEvents.h"
#include "support/BookkeepingDrained.h"
#include "support/CallLog.h"
#include "support/CollaborationEndpoints.h"
#include "support/CallParts.h"
#include "support/CountingItemEvents.h"
#include "support/Latch.h"
#include "support/PushedChangesFixture.h"
#include "support/RecordingGroupDelegate.h"
#include "support/SeedRange.h"

// Two sessions of one user share, publish and read the access lists of the items of one
// container in seeded random bursts, mixed with creations, renames, moves and removals of the
// same items: items still being made (their ids the session's own), items whose creation the
// service refuses, and items removed meanwhile by the same session or, pushed, by the other.
// After each burst, once every report has come and every push port has handed its session
// every change, each session must show what the service holds: its published items, the
// publication and the shares each cached item carries, its own shares and publications listed
// again, and the listener must have heard each change the other session made once. The test
// keeps its own account of what each session made, and checks it too: every call ends in
// exactly one report; the requests about one item reach the service in the order of the calls
// (two reads may cross); and every call about an item whose creation failed fails, after the
// creation's own report.
//
// The order is read from the service's log, not from the reports. A request stops holding back
// the later requests about its item once its answer is applied, just before its report, so that
// the caller's code may wait inside that report for one of them; the later one may then be
// sent, answered and reported on another thread before the earlier report has begun. The work a
// failed creation held is never sent: its reports come after the creation's own.
// The withdrawal a publication sends for the one it replaces is its own request, made once the
// publication is answered: no call is paired with it.
// Nothing tells a session of the shares and publications the other session withdraws, so what
// it carries of those is not held against it. Each seed's container is removed at its end.
//
// The seeds: VT_COLLAB_MODEL_SEEDS runs (3 unless set, 1 under a sanitizer), from
// VT_COLLAB_MODEL_FIRST_SEED (1 unless set); a failure names its seed and burst, and the same
// seed issues the same calls (VT_COLLAB_MODEL_TRACE, when set, prints every burst's calls, their
// reports, the requests the service got and what each listener heard).
namespace collaboration_model_test {

// A number below `count`, the next the seed's sequence gives.
std::size_t below(std::mt19937& random, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

// The text of `body` between the first "<element" that begins a tag and the end of that tag's
// name (`attribute`'s value) or of the element (its text, when `attribute` is empty); empty when
// there is none. The requests read here carry ids and plain names, nothing escaped.
std::string partOf(const std::string& body, const std::string& element, const std::string& attribute) {
    std::size_t at = body.find("<" + element);
    while (at != std::string::npos && std::isalpha(static_cast<unsigned char>(body[at + 1 + element.size()]))) {
        at = body.find("<" + element, at + 1);
    }
    if (at == std::string::npos) return {};
    const std::size_t tagEnd = body.find('>', at);
    if (attribute.empty()) {
        const std::size_t end = body.find("</" + element + ">", tagEnd);
        return end == std::string::npos ? std::string() : body.substr(tagEnd + 1, end - tagEnd - 1);
    }
    const std::size_t named = body.find(" " + attribute + "='", at);
    if (named == std::string::npos || named > tagEnd) return {};
    const std::size_t from = named + attribute.size() + 3;
    return body.substr(from, body.find('\'', from) - from);
}

// A request of the service's log as the order check reads it: what it does, and what it names
// (an item's id; a share's or a publication's for their withdrawal, which names nothing else; a
// document's name for its move), followed by what tells the two sessions' requests apart
// where the request carries it: the session's client id, which the item requests send, or the
// description the test gives a share or publication. An empty `kind` is a request the check
// does not pair with calls: creations (which name no id of their item yet), listings, log-ins.
struct Sent {
    std::string kind;
    std::string names;
};

Sent readSent(const vt::testing::RecordedRequest& request) {
    const std::string action = request.soapAction();
    const std::string& body = request.body;
    const std::string client = " from " + request.header("X-Client-Id").value_or("");
    if (action == "modifyFolder") return {"rename", partOf(body, "childFolder", "id") + client};
    if (action == "renameDocument") return {"rename", partOf(body, "document", "id") + client};
    if (action == "moveFolder") return {"move", partOf(body, "srcChildFolder", "id") + client};
    if (action == "moveDocument") return {"move", "named " + partOf(body, "srcDocument", "") + client};
    if (action == "deleteFolder") return {"remove", partOf(body, "childFolder", "id") + client};
    if (action == "deleteDocument") return {"remove", partOf(body, "document", "id") + client};
    if (action == "createShare") {
        const std::string folder = partOf(body, "folder", "child");
        return {"share", (folder.empty() ? partOf(body, "document", "id") : folder) + " from " +
                             partOf(body, "description", "")};
    }
    if (action == "deleteShare") return {"unshare", partOf(body, "share", "id")};
    if (action == "getFolderACL") {
        // A folder below another is named as its container's child.
        const std::string child = partOf(body, "childFolder", "id");
        return {"read", child.empty() ? partOf(body, "folder", "id") : child};
    }
    if (action == "getDocumentACL") return {"read", partOf(body, "document", "id")};
    const std::string path = request.uri.substr(0, request.uri.find('?'));
    const std::size_t publications = path.find("/webshares");
    if (!action.empty() || publications == std::string::npos) return {};
    if (request.method == "POST" && publications + 10 == path.size()) {
        const std::string folder = partOf(body, "folder", "id");
        return {"publish", (folder.empty() ? partOf(body, "document", "id") : folder) + " from " +
                               partOf(body, "webshare", "description")};
    }
    if (request.method == "DELETE" && path.size() > publications + 11) {
        return {"unpublish", path.substr(publications + 11)};
    }
    return {};
}

// Stamps reports in the order they arrive, across both sessions.
std::atomic<std::uint64_t> reportClock{0};

// The one delegate of a call, whichever kind: every report is written to `log`, and the first
// one's stamp is kept.
class Report : public VTN::ItemEventProtocol,
               public VTN::ShareEventProtocol,
               public VTN::PublishEventProtocol {
public:
    CallLog log;

    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, Latch::kGenerousTimeout, [&] { return count_ >= count; });
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    std::uint64_t stamp() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stamp_;
    }
    std::string first() const {
        const auto calls = log.calls();
        return calls.empty() ? std::string() : calls.front();
    }
    bool failed() const {
        const std::string call = first();
        return call.find("Error") != std::string::npos;
    }
    std::vector<std::shared_ptr<VTN::Item>> items() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }

    // Items.
    void onObjectAdded(std::shared_ptr<VTN::Object> o) override { item("onObjectAdded", o); }
    void onObjectMoved(std::shared_ptr<VTN::Object> o) override { item("onObjectMoved", o); }
    void onObjectRenamed(std::shared_ptr<VTN::Object> o) override { item("onObjectRenamed", o); }
    void onObjectRemoved(std::uint64_t id, std::string name) override {
        arrive("onObjectRemoved", id, name);
    }
    void onContainerAdded(std::shared_ptr<VTN::Container> c) override { item("onContainerAdded", c); }
    void onContainerMoved(std::shared_ptr<VTN::Container> c) override { item("onContainerMoved", c); }
    void onContainerRenamed(std::shared_ptr<VTN::Container> c) override {
        item("onContainerRenamed", c);
    }
    void onContainerRemoved(std::uint64_t id, std::string name) override {
        arrive("onContainerRemoved", id, name);
    }
    void onItemError(std::shared_ptr<VTN::Item>, std::int32_t type, std::uint32_t code,
                     std::string reason, std::string message) override {
        arrive("onItemError", type, code, reason, message);
    }
    // Shares and access lists.
    void onListMyShares(std::shared_ptr<VTN::QueryResult> result) override {
        list("onListMyShares", result);
    }
    void onContainerAclLoaded(NIMB::AclMap map) override { arrive("onContainerAclLoaded", map.size()); }
    void onObjectAclLoaded(NIMB::AclMap map) override { arrive("onObjectAclLoaded", map.size()); }
    void onContainerShared(std::uint64_t id) override { arrive("onContainerShared", id); }
    void onContainerUnShared(std::string m) override { arrive("onContainerUnShared", m); }
    void onObjectShared(std::uint64_t id) override { arrive("onObjectShared", id); }
    void onObjectUnShared(std::string m) override { arrive("onObjectUnShared", m); }
    void onShareError(std::int32_t type, std::uint32_t code, std::string reason,
                      std::string detail) override {
        arrive("onShareError", type, code, reason, detail);
    }
    void onACLError(std::int32_t type, std::uint32_t code, std::string reason,
                    std::string detail) override {
        arrive("onACLError", type, code, reason, detail);
    }
    // Publications.
    void onListMyPublications(std::shared_ptr<VTN::QueryResult> result) override {
        list("onListMyPublications", result);
    }
    void onItemsPublished(std::vector<std::shared_ptr<VTN::Item>> items) override {
        keep(items);
        arrive("onItemsPublished", items.size());
    }
    void onItemsUnpublished(std::uint64_t publishId, std::uint64_t itemId) override {
        arrive("onItemsUnpublished", publishId, itemId);
    }
    void onPublishError(std::int32_t type, std::uint32_t code, std::string reason,
                        std::string message) override {
        arrive("onPublishError", type, code, reason, message);
    }

private:
    template <class T>
    void item(const char* name, const std::shared_ptr<T>& item) {
        arrive(name, CountingItemEvents::describe(item));
    }
    void list(const char* name, const std::shared_ptr<VTN::QueryResult>& result) {
        keep(result ? result->getItemsSnapshot() : std::vector<std::shared_ptr<VTN::Item>>());
        arrive(name, result ? result->itemsLoaded() : 0);
    }
    void keep(std::vector<std::shared_ptr<VTN::Item>> items) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_ = std::move(items);
    }
    template <typename... Args>
    void arrive(const char* name, const Args&... args) {
        log.add(name, args...);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_++ == 0) stamp_ = ++reportClock;
        }
        arrived_.notify_all();
    }

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable arrived_;
    std::size_t count_ = 0;
    std::uint64_t stamp_ = 0;
    std::vector<std::shared_ptr<VTN::Item>> items_;
};

// One session as the test drives it.
struct Side {
    std::string name;
    std::shared_ptr<VTN::Vantrel> session;
    std::shared_ptr<CountingItemEvents> listener = std::make_shared<CountingItemEvents>();
    std::size_t heardBefore = 0;

    // What names this session's requests in the service's log.
    std::string client() { return hub().getXClientId(); }
    VTN::VantrelInternal& hub() { return dynamic_cast<VTN::VantrelInternal&>(*session); }
    std::shared_ptr<VTN::DirectoryCache> cache() { return hub().sharedDirectoryCache(); }
    VTN::ShareManagerInternal& shares() {
        return dynamic_cast<VTN::ShareManagerInternal&>(*session->shareManager());
    }
    VTN::PublishManagerInternal& publications() {
        return dynamic_cast<VTN::PublishManagerInternal&>(*session->publishManager());
    }
};

// An item as one session holds it: the object its calls go through, which may carry an id
// of the session's own, or be removed since.
struct Handle {
    Side* side = nullptr;
    std::shared_ptr<VTN::Item> item;
    bool container = false;
    std::shared_ptr<Report> creation;  // when the session made it in this test
    std::string label;
};

struct Issued {
    Side* by = nullptr;
    std::string what;
    std::shared_ptr<Report> report = std::make_shared<Report>();
    int handle = -1;            // the item the call is about, -1 for none
    std::string heardAs;        // what the other session's listener hears of its success
    std::uint64_t itemId = 0;   // the item's id, read once reported
    bool atOnce = false;        // refused on the caller's thread, before the call returned
    // How the service's log shows its request (`Sent`): its kind, empty for a call the check
    // does not pair, and what it names when the call tells that (a share's id, a document's
    // name); otherwise the item's id is read once reported.
    std::string sentAs;
    std::string names;
};

class CollaborationModelTest : public PushedChangesTest {
protected:
    void beforeLogIn() override {
        PushedChangesTest::beforeLogIn();
        endpoints_ = std::make_unique<CollaborationEndpoints>(service(), model(), kTenant);
    }

    // What the service holds below `root`: the live containers and documents.
    std::set<std::uint64_t> liveBelow(std::uint64_t root, std::map<std::uint64_t, std::uint64_t>* parents) {
        std::set<std::uint64_t> live{root};
        std::vector<std::uint64_t> open{root};
        while (!open.empty()) {
            const std::uint64_t id = open.back();
            open.pop_back();
            for (const auto& child : model().children(id)) {
                live.insert(child.id);
                if (parents) (*parents)[child.id] = id;
                open.push_back(child.id);
            }
            for (const auto& document : model().documentsIn(id)) {
                live.insert(document.id);
                if (parents) (*parents)[document.id] = id;
            }
        }
        return live;
    }

    void waitForPushesToSettle() {
        for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
            ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
        }
    }

    // The service's shares and publications of the live items, by item.
    std::map<std::uint64_t, std::set<std::uint64_t>> sharesByItem(const std::set<std::uint64_t>& live) {
        std::map<std::uint64_t, std::set<std::uint64_t>> byItem;
        for (const auto& share : endpoints_->shares().shares()) {
            if (share.ownerId != userId()) continue;
            for (const auto& folder : share.folders) {
                if (live.count(folder.second) != 0) byItem[folder.second].insert(share.id);
            }
            for (const auto& document : share.documents) {
                if (live.count(document.second) != 0) byItem[document.second].insert(share.id);
            }
        }
        return byItem;
    }
    std::map<std::uint64_t, std::set<std::uint64_t>> publicationsByItem(const std::set<std::uint64_t>& live) {
        std::map<std::uint64_t, std::set<std::uint64_t>> byItem;
        for (const auto& share : endpoints_->webShares().webShares()) {
            if (share.ownerId == userId() && live.count(share.itemId) != 0) {
                byItem[share.itemId].insert(share.id);
            }
        }
        return byItem;
    }

    // Each session against the service: the items it shows as published, the shares and
    // publication each of its cached items carries, and what it made that the service holds.
    void expectSessionAgrees(Side& side, const std::set<std::uint64_t>& live,
                             const std::set<std::uint64_t>& madeShares,
                             const std::set<std::uint64_t>& madePublications,
                             const std::set<std::uint64_t>& excused) {
        SCOPED_TRACE(side.name);
        const auto shares = sharesByItem(live);
        const auto publications = publicationsByItem(live);
        std::set<std::uint64_t> liveShares, livePublications;
        for (const auto& [item, ids] : shares) liveShares.insert(ids.begin(), ids.end());
        for (const auto& [item, ids] : publications) livePublications.insert(ids.begin(), ids.end());

        // Published items: each one the service has a publication of; every publication this
        // session made and the service holds, listed.
        std::set<std::uint64_t> shown;
        for (const auto& item : side.publications().getPublished()) {
            ASSERT_NE(item, nullptr);
            shown.insert(item->id());
            if (item->getPublished() && excused.count(item->getPublished()->getPublishId()) != 0) continue;
            EXPECT_EQ(publications.count(item->id()), 1u)
                << "shown as published, the service has no publication of " << item->id()
                << (side.cache()->getItemInternal(item->id()) != nullptr ? " (still cached)" : "");
        }
        for (const auto& [item, ids] : publications) {
            for (const std::uint64_t id : ids) {
                if (madePublications.count(id) != 0 && excused.count(id) == 0 && live.count(item) != 0) {
                    EXPECT_EQ(shown.count(item), 1u) << "publication " << id << " of " << item << " not shown";
                }
            }
        }
        // What each cached item carries.
        const auto cache = side.cache();
        for (const std::uint64_t id : live) {
            const auto item = cache->getItemInternal(id);
            if (item == nullptr) continue;
            const auto publication = item->getPublished();
            if (publication != nullptr && excused.count(publication->getPublishId()) == 0) {
                EXPECT_EQ(livePublications.count(publication->getPublishId()), 1u)
                    << id << " carries publication " << publication->getPublishId()
                    << ", which the service does not hold";
            }
            const auto found = publications.find(id);
            if (found != publications.end()) {
                for (const std::uint64_t made : found->second) {
                    if (madePublications.count(made) == 0 || excused.count(made) != 0) continue;
                    EXPECT_NE(publication, nullptr) << id << " lost its publication " << made;
                }
            }
            std::set<std::uint64_t> carried;
            for (const auto& entry : item->getShareIds()) carried.insert(entry.first);
            std::set<std::uint64_t> expected;
            const auto held = shares.find(id);
            for (const std::uint64_t share : carried) {
                if (excused.count(share) != 0) continue;
                EXPECT_TRUE(held != shares.end() && held->second.count(share) != 0)
                    << id << " carries share " << share << ", which the service does not hold";
            }
            if (held != shares.end()) {
                for (const std::uint64_t share : held->second) {
                    if (madeShares.count(share) != 0 && excused.count(share) == 0) {
                        EXPECT_EQ(carried.count(share), 1u) << id << " lost its share " << share;
                    }
                }
            }
        }
    }

    // The session lists its shares and publications again: each listing names the items
    // the service has shares or publications of, and afterwards every cached item carries
    // what the service holds.
    void expectListingsAgree(Side& side, const std::set<std::uint64_t>& live,
                             const std::set<std::uint64_t>& excused) {
        SCOPED_TRACE(side.name + " lists again");
        const auto sharesListed = std::make_shared<Report>();
        side.shares().listMyShares(sharesListed);
        const auto published = std::make_shared<Report>();
        side.publications().getPublishedInternal(published, false);
        ASSERT_TRUE(sharesListed->waitFor(1));
        ASSERT_TRUE(published->waitFor(1));
        const auto shares = sharesByItem(live);
        const auto publications = publicationsByItem(live);
        const auto idsOf = [](const std::vector<std::shared_ptr<VTN::Item>>& items) {
            std::multiset<std::uint64_t> ids;
            for (const auto& item : items) ids.insert(item ? item->id() : 0);
            return ids;
        };
        std::multiset<std::uint64_t> sharedItems, publishedItems;
        for (const auto& [item, ids] : shares) sharedItems.insert(item);
        for (const auto& [item, ids] : publications) publishedItems.insert(item);
        EXPECT_EQ(idsOf(sharesListed->items()), sharedItems) << sharesListed->first();
        EXPECT_EQ(idsOf(published->items()), publishedItems) << published->first();
        const auto cache = side.cache();
        for (const std::uint64_t id : live) {
            const auto item = cache->getItemInternal(id);
            if (item == nullptr) continue;
            std::set<std::uint64_t> carried;
            for (const auto& entry : item->getShareIds()) {
                if (excused.count(entry.first) == 0) carried.insert(entry.first);
            }
            std::set<std::uint64_t> expected;
            if (const auto held = shares.find(id); held != shares.end()) {
                for (const std::uint64_t share : held->second) {
                    if (excused.count(share) == 0) expected.insert(share);
                }
            }
            EXPECT_EQ(carried, expected) << "the shares of " << id;
        }
    }

    // Pairs each call that went to the service with its request in the service's log (from
    // `logged` on), by what the request does and names, and checks that the requests about one
    // item arrived in the order of its calls; two reads may cross. A call answered without a
    // request (refused by the session, or a withdrawal that found nothing to withdraw) has none,
    // and a call about an item whose creation failed never sends one.
    //
    // Where the log cannot tell which of the requests alike is a call's (calls about different
    // items, or from both sessions, that send the same request; a call that failed and may not
    // have sent it), the call may be any of them, and an order is only faulted when no choice
    // among them keeps it.
    void expectSentInCallOrder(const std::vector<Issued>& issued,
                               const std::map<int, std::vector<std::size_t>>& callsAbout,
                               std::size_t logged, bool trace) {
        std::vector<vt::testing::RecordedRequest> requests = service().requests();
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(logged));
        std::map<std::string, std::vector<std::size_t>> arrivals;  // by kind and names, in order
        for (std::size_t at = 0; at < requests.size(); ++at) {
            const Sent sent = readSent(requests[at]);
            if (sent.kind.empty()) continue;
            if (trace) std::cerr << "the service got " << sent.kind << " " << sent.names << "\n";
            arrivals[sent.kind + " " + sent.names].push_back(at);
        }
        // The calls by the request the log shows for each, in call order.
        std::map<std::string, std::vector<std::size_t>> callsSending;
        for (std::size_t i = 0; i < issued.size(); ++i) {
            const Issued& call = issued[i];
            if (call.sentAs.empty() || call.atOnce || VTN::ItemInternal::isTemporaryId(call.itemId)) {
                continue;
            }
            std::string names = call.names;
            if (call.sentAs == "unpublish") {
                // A withdrawal names the publication the item carried when it went, which
                // only its report tells.
                const auto [kind, publication] = kindAndId(call.report->first());
                if (kind != "onItemsUnpublished") continue;
                names = std::to_string(publication);
            }
            if (names.empty()) names = std::to_string(call.itemId);
            if (call.sentAs == "rename" || call.sentAs == "move" || call.sentAs == "remove") {
                names += " from " + call.by->client();
            } else if (call.sentAs == "share" || call.sentAs == "publish") {
                names += " from " + call.by->name;
            }
            callsSending[call.sentAs + " " + names].push_back(i);
        }
        // Where each call's request may be in the log.
        std::vector<std::vector<std::size_t>> arrivedAt(issued.size());
        for (const auto& [key, calls] : callsSending) {
            const std::vector<std::size_t>& arrived = arrivals[key];
            std::set<int> about;
            for (const std::size_t i : calls) about.insert(issued[i].handle);
            const bool exact = about.size() == 1 && arrived.size() == calls.size();
            for (std::size_t n = 0; n < calls.size(); ++n) {
                const Issued& call = issued[calls[n]];
                arrivedAt[calls[n]] = exact ? std::vector<std::size_t>{arrived[n]} : arrived;
                EXPECT_TRUE(!arrived.empty() || call.report->failed())
                    << call.by->name << ": " << call.what << " succeeded, and the service never got it";
            }
        }
        for (const auto& [handle, calls] : callsAbout) {
            for (std::size_t later = 1; later < calls.size(); ++later) {
                const Issued& call = issued[calls[later]];
                const auto& is = arrivedAt[calls[later]];
                for (std::size_t before = 0; before < later; ++before) {
                    const Issued& earlier = issued[calls[before]];
                    const auto& was = arrivedAt[calls[before]];
                    if (was.empty() || is.empty() || (earlier.sentAs == "read" && call.sentAs == "read")) {
                        continue;
                    }
                    EXPECT_LT(was.front(), is.back()) << call.by->name << ": " << call.what
                                                      << " reached the service before " << earlier.what;
                }
            }
        }
    }

    CollaborationEndpoints& endpoints() { return *endpoints_; }

private:
    std::unique_ptr<CollaborationEndpoints> endpoints_;
};

TEST_F(CollaborationModelTest, EverySessionShowsTheSharesAndPublicationsTheServiceHolds) {
    const vt::testing::SeedRange seeds("VT_COLLAB_MODEL", 3, 1);
    const bool trace = std::getenv("VT_COLLAB_MODEL_TRACE") != nullptr;
    constexpr int kBursts = 4;
    constexpr int kCallsPerBurst = 14;
    const std::uint64_t bob = endpoints().bobId();

    Side ann{"first session", session()};
    Side other{"second session", logInAgain()};
    ann.hub().addListener(ann.listener);
    other.hub().addListener(other.listener);
    for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
        ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout));
    }
    Side* sides[] = {&ann, &other};
    // Shares and publications the other session withdrew from items that stay: nothing tells
    // a session of them, so what it carries of them is not held against it.
    std::map<Side*, std::set<std::uint64_t>> excused;

    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t count) { return below(random, count); };
        const std::uint64_t root = model().addContainer(homeId(), "collab" + std::to_string(seed));
        model().addContainer(root, "fa");
        model().addContainer(root, "fb");
        model().addDocument(root, {"p.txt"});
        model().addDocument(root, {"q.txt"});
        // Each session lists home and the seed's container, so that both cache its items.
        for (Side* side : sides) {
            for (const std::uint64_t id : {homeId(), root}) {
                const auto listed = std::make_shared<AwaitedQueryEvents>();
                VTN::Filter filter;
                filter.setByPassCache(true);
                side->hub().query(id, filter, listed);
                ASSERT_TRUE(listed->waitFor(1));
            }
        }
        ASSERT_NO_FATAL_FAILURE(waitForPushesToSettle());

        // What the sessions made that the service should still hold.
        std::map<Side*, std::set<std::uint64_t>> madeShares, madePublications;
        // Handles a session has held in earlier bursts, removed ones included.
        std::vector<Handle> kept;
        int named = 0;
        for (int burst = 1; burst <= kBursts; ++burst) {
            SCOPED_TRACE("burst " + std::to_string(burst));
            std::map<std::uint64_t, std::uint64_t> parents;
            const std::set<std::uint64_t> before = liveBelow(root, &parents);
            std::vector<std::uint64_t> containers{root};
            std::vector<std::uint64_t> items;
            for (const auto& [id, parent] : parents) {
                items.push_back(id);
                if (model().container(id)) containers.push_back(id);
            }
            for (Side* side : sides) side->heardBefore = side->listener->count();
            const auto everythingBefore = liveBelow(homeId(), nullptr);
            const auto sharesBefore = sharesByItem(everythingBefore);
            const auto publicationsBefore = publicationsByItem(everythingBefore);

            // The handles of this burst: every live item, as each session holds it, then the
            // ones kept from before (some removed since), then those the burst makes.
            std::vector<Handle> handles;
            for (Side* side : sides) {
                for (const std::uint64_t id : items) {
                    const auto item = side->cache()->getItemInternal(id);
                    if (item == nullptr) continue;
                    handles.push_back({side, item, model().container(id).has_value(), nullptr,
                                       std::to_string(id)});
                }
            }
            for (const Handle& handle : kept) {
                if (before.count(handle.item->id()) == 0) handles.push_back(handle);
            }
            // One session changes an item's place or name a burst, so that what its listener
            // hears is known; the calls about an item (shares, publications) come from either.
            std::map<std::uint64_t, Side*> changedBy;
            const auto claim = [&](Side& side, std::uint64_t id) {
                const auto at = changedBy.find(id);
                if (at != changedBy.end() && at->second != &side) return false;
                changedBy[id] = &side;
                return true;
            };
            std::vector<Issued> issued;
            const std::size_t logged = service().requestCount();
            std::map<int, std::vector<std::size_t>> callsAbout;  // handle -> issued, in order
            bool containerMoved = false;
            for (int call = 0; call < kCallsPerBurst; ++call) {
                Side& side = *sides[pick(2)];
                Issued made;
                made.by = &side;
                std::vector<int> own;
                for (std::size_t i = 0; i < handles.size(); ++i) {
                    if (handles[i].side == &side) own.push_back(static_cast<int>(i));
                }
                if (own.empty()) continue;
                const int at = own[pick(own.size())];
                Handle& handle = handles[at];
                const std::uint64_t id = handle.item->id();
                const bool known = before.count(id) != 0;
                const std::size_t kind = pick(12);
                if (kind <= 1) {
                    // A creation inside a container of this session's (or the root): a
                    // container under a small set of names, some taken and refused, or a
                    // document under a name of its own.
                    const auto parent = handle.container
                                            ? std::dynamic_pointer_cast<VTN::Container>(handle.item)
                                            : side.cache()->getContainer(root);
                    if (parent == nullptr || (known && !claim(side, parent->id()))) continue;
                    Handle child;
                    child.side = &side;
                    child.creation = made.report;
                    if (kind == 0) {
                        const std::string name = std::string("f") + "ab"[pick(2)];
                        child.item = parent->create(name, made.report);
                        child.container = true;
                        made.what = "create container " + name + " in " + handle.label;
                        made.heardAs = "onContainerAdded";
                    } else {
                        const std::string name = "d" + std::to_string(seed) + "-" + std::to_string(++named) + ".txt";
                        child.item = parent->createObject(name, made.report, {});
                        made.what = "create object " + name + " in " + handle.label;
                        made.heardAs = "onObjectAdded";
                    }
                    // A creation refused at once hands over no item.
                    if (child.item != nullptr) {
                        child.label = "new " + std::to_string(handles.size());
                        made.handle = static_cast<int>(handles.size());
                        handles.push_back(child);
                    }
                } else if (kind == 2) {
                    if (id == root || (known && !claim(side, id))) continue;
                    const std::string name = "n" + std::to_string(seed) + "-" + std::to_string(++named);
                    made.what = "rename " + handle.label + " to " + name;
                    made.sentAs = "rename";
                    made.handle = at;
                    if (handle.container) {
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->rename(name, made.report);
                        made.heardAs = "onContainerRenamed";
                    } else {
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->rename(name, made.report);
                        made.heardAs = "onObjectRenamed";
                    }
                } else if (kind == 3) {
                    // A move into another of the service's containers; a container moves
                    // once a burst, never below itself.
                    if (id == root || !known) continue;
                    const std::uint64_t to = containers[pick(containers.size())];
                    if (to == parents[id] || !claim(side, id) || !claim(side, to)) continue;
                    made.what = "move " + handle.label + " to " + std::to_string(to);
                    made.sentAs = "move";
                    made.handle = at;
                    if (handle.container) {
                        bool below = false;
                        for (std::uint64_t up = to; up != root && up != 0; up = parents[up]) below |= up == id;
                        if (containerMoved || below) continue;
                        containerMoved = true;
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->move(to, made.report);
                        made.heardAs = "onContainerMoved";
                    } else {
                        // A document's move names it by its name in the container it leaves.
                        made.names = "named " + handle.item->name();
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->move(to, made.report);
                        made.heardAs = "onObjectMoved";
                    }
                } else if (kind == 4) {
                    if (id == root || !known || !claim(side, id)) continue;
                    if (handle.container) {
                        // A container's removal takes what lies inside: none of it may be
                        // changed by the other session in this burst.
                        bool free = true;
                        for (const std::uint64_t inner : items) {
                            bool below = false;
                            for (std::uint64_t up = inner; up != root && up != 0; up = parents[up]) below |= up == id;
                            if (below) free = free && claim(side, inner);
                        }
                        if (!free) continue;
                    }
                    made.what = "remove " + handle.label;
                    made.sentAs = "remove";
                    made.handle = at;
                    if (handle.container) {
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->remove(made.report);
                        made.heardAs = "onContainerRemoved";
                    } else {
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->remove(made.report);
                        made.heardAs = "onObjectRemoved";
                    }
                } else if (kind <= 6) {
                    made.what = "share " + handle.label;
                    made.sentAs = "share";
                    made.handle = at;
                    if (handle.container) {
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->share(bob, side.name, made.report);
                    } else {
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->share(bob, side.name, made.report);
                    }
                } else if (kind == 7) {
                    const auto carried = handle.item->getShareIds();
                    const std::uint64_t shareId = carried.empty() ? 1 : carried.begin()->first;
                    made.what = "unshare " + std::to_string(shareId) + " of " + handle.label;
                    made.sentAs = "unshare";
                    made.names = std::to_string(shareId);
                    made.handle = at;
                    if (handle.container) {
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->unShare(shareId, made.report);
                    } else {
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->unShare(shareId, made.report);
                    }
                } else if (kind <= 9) {
                    made.what = "publish " + handle.label;
                    made.sentAs = "publish";
                    made.handle = at;
                    if (handle.container) {
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->publish(1, 1, side.name, "", made.report);
                    } else {
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->publish(1, 1, side.name, "", made.report);
                    }
                } else if (kind == 10) {
                    made.what = "unpublish " + handle.label;
                    made.sentAs = "unpublish";
                    made.handle = at;
                    if (handle.container) {
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->unpublish(made.report);
                    } else {
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->unpublish(made.report);
                    }
                } else {
                    made.what = "read the access list of " + handle.label;
                    made.sentAs = "read";
                    made.handle = at;
                    if (handle.container) {
                        std::dynamic_pointer_cast<VTN::Container>(handle.item)->getACL(made.report);
                    } else {
                        std::dynamic_pointer_cast<VTN::Object>(handle.item)->getACL(made.report);
                    }
                }
                // A call refused at once (what the session holds shows it cannot be carried
                // out) is answered on the caller's thread, whatever is out about its item.
                made.atOnce = made.report->count() != 0;
                if (made.handle >= 0 && !made.atOnce) callsAbout[made.handle].push_back(issued.size());
                // Some calls wait for their report at once, as the waiting forms do.
                if (pick(4) == 0) {
                    ASSERT_TRUE(made.report->waitFor(1)) << made.what;
                }
                issued.push_back(made);
            }

            // Every report, then every push.
            for (Issued& call : issued) {
                ASSERT_TRUE(call.report->waitFor(1)) << call.by->name << ": " << call.what;
            }
            ASSERT_NO_FATAL_FAILURE(waitForPushesToSettle());
            for (Issued& call : issued) {
                call.itemId = call.handle >= 0 ? handles[call.handle].item->id() : 0;
            }

            std::ostringstream done;
            done << "the burst's calls:\n";
            for (const Issued& call : issued) {
                done << call.by->name << ": " << call.what << " -> " << call.report->log.only() << "\n";
            }
            if (trace) std::cerr << "seed " << seed << ", burst " << burst << ": " << done.str();
            SCOPED_TRACE(done.str());

            // One report a call.
            for (const Issued& call : issued) {
                EXPECT_EQ(call.report->count(), 1u) << call.by->name << ": " << call.what;
            }
            // Every call about an item whose creation failed fails, and reports after the
            // creation's own report: the caller hears the cause first.
            for (const Issued& call : issued) {
                if (call.handle < 0) continue;
                const auto& creation = handles[call.handle].creation;
                if (creation == nullptr || creation == call.report || !creation->failed()) continue;
                EXPECT_TRUE(call.report->failed())
                    << call.what << " succeeded about an item whose creation failed: "
                    << call.report->first();
                if (call.atOnce) continue;
                EXPECT_LT(creation->stamp(), call.report->stamp())
                    << call.by->name << ": " << call.what
                    << " was answered before the creation it waited for";
            }
            // The requests about an item reach the service in the order of the calls.
            ASSERT_NO_FATAL_FAILURE(expectSentInCallOrder(issued, callsAbout, logged, trace));

            // What each session made, by the reports.
            for (const Issued& call : issued) {
                const std::string first = call.report->first();
                const auto [kind, number] = kindAndId(first);
                if (kind == "onContainerShared" || kind == "onObjectShared") {
                    madeShares[call.by].insert(number);
                }
            }
            for (const Issued& call : issued) {
                if (call.report->first().rfind("onItemsPublished", 0) != 0) continue;
                for (const auto& item : call.report->items()) {
                    if (item && item->getPublished()) {
                        madePublications[call.by].insert(item->getPublished()->getPublishId());
                    }
                }
            }

            const std::set<std::uint64_t> after = liveBelow(root, nullptr);
            // Shares and publications of earlier seeds count too: the sessions list them all.
            const std::set<std::uint64_t> everything = liveBelow(homeId(), nullptr);
            {
                const auto sharesAfter = sharesByItem(everything);
                const auto publicationsAfter = publicationsByItem(everything);
                std::map<Side*, std::set<std::uint64_t>> withdrawing;  // items a side withdrew from
                for (const Issued& call : issued) {
                    if (call.what.rfind("unshare", 0) == 0 || call.what.rfind("unpublish", 0) == 0 ||
                        call.what.rfind("publish", 0) == 0) {
                        withdrawing[call.by].insert(call.itemId);
                    }
                }
                const auto excuse = [&](const std::map<std::uint64_t, std::set<std::uint64_t>>& was,
                                        const std::map<std::uint64_t, std::set<std::uint64_t>>& is) {
                    for (const auto& [item, ids] : was) {
                        if (everything.count(item) == 0) continue;
                        const auto now = is.find(item);
                        for (const std::uint64_t id : ids) {
                            if (now != is.end() && now->second.count(id) != 0) continue;
                            for (Side* side : sides) {
                                Side* by = side == &ann ? &other : &ann;
                                if (withdrawing[by].count(item) != 0) excused[side].insert(id);
                            }
                        }
                    }
                };
                excuse(sharesBefore, sharesAfter);
                excuse(publicationsBefore, publicationsAfter);
            }

            // The listener hears each change the other session carried out, once.
            std::map<Side*, std::multiset<std::string>> expected;
            for (const Issued& call : issued) {
                if (call.heardAs.empty() || call.report->failed()) continue;
                expected[call.by == &ann ? &other : &ann].insert(call.heardAs + " " +
                                                                 std::to_string(call.itemId));
            }
            for (Side* side : sides) {
                SCOPED_TRACE(side->name);
                std::multiset<std::string> heard;
                const auto calls = side->listener->log.calls();
                for (std::size_t i = side->heardBefore; i < calls.size(); ++i) {
                    const auto [kind, id] = kindAndId(calls[i]);
                    if (trace) std::cerr << side->name << " heard " << calls[i] << "\n";
                    heard.insert(kind + " " + std::to_string(id));
                }
                EXPECT_EQ(heard, expected[side]);
                ASSERT_NO_FATAL_FAILURE(
                    expectSessionAgrees(*side, everything, madeShares[side], madePublications[side],
                                        excused[side]));
            }
            if (::testing::Test::HasFailure()) return;
            // Every other burst each session lists again.
            if (burst % 2 == 0) {
                for (Side* side : sides) ASSERT_NO_FATAL_FAILURE(expectListingsAgree(*side, everything, excused[side]));
                if (::testing::Test::HasFailure()) return;
            }
            for (const Handle& handle : handles) {
                if (after.count(handle.item->id()) == 0 && handle.item->id() != 0) kept.push_back(handle);
            }
            if (kept.size() > 8) kept.erase(kept.begin(), kept.end() - 8);
        }
        // The seed's container goes, and its shares and publications with it, so that the
        // listings of the next seeds stay within one page.
        const auto removed = std::make_shared<Report>();
        const auto container = ann.cache()->getContainer(root);
        ASSERT_NE(container, nullptr);
        container->remove(removed);
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_FALSE(removed->failed()) << removed->first();
        ASSERT_NO_FATAL_FAILURE(waitForPushesToSettle());
        for (Side* side : sides) {
            SCOPED_TRACE(side->name);
            expectBookkeepingDrained(side->hub());
        }
    }
    other.session.reset();
}

// Seeded bursts of group work by one session, issued without waiting: groups made below the
// seed's own (some refused by the service), renamed and removed, and a member, bob, who joins
// at the service now and then (another client's doing) and whom the session kicks, bans and
// lets back. The test keeps its own account of every group's name and of bob's standing in
// it, applied in call order; after each burst the session must show what the service holds:
// the groups it lists and the names it caches, and the members and bans it lists (which the
// service answers) against the service's own records. Every call reports once; a call about a
// group whose creation failed, or one above it, fails.
TEST_F(CollaborationModelTest, TheSessionShowsTheGroupsAndMembersTheServiceHolds) {
    const vt::testing::SeedRange seeds("VT_COLLAB_MODEL", 3, 1);
    const bool trace = std::getenv("VT_COLLAB_MODEL_TRACE") != nullptr;
    auto& manager = dynamic_cast<VTN::GroupManagerInternal&>(*session()->groupManager());
    vt::testing::GroupEndpoints& service = endpoints().groups();
    const std::uint64_t bob = endpoints().bobId();
    enum class Standing { None, Member, Banned };
    struct Modelled {
        std::shared_ptr<VTN::Group> handle;
        std::string name;
        int parent = -1;
        bool refused = false;
        bool removed = false;
        Standing bob = Standing::None;
    };
    struct Call {
        std::string what;
        int group;
        std::shared_ptr<RecordingGroupDelegate> report = std::make_shared<RecordingGroupDelegate>();
        std::string success;
        std::function<void()> apply{};
    };
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t count) { return below(random, count); };
        std::vector<Modelled> groups;
        {
            auto made = std::make_shared<RecordingGroupDelegate>();
            const std::string name = "crew" + std::to_string(seed);
            groups.push_back({manager.createGroup(name, "ann", 0, made, 1, 1), name});
            ASSERT_TRUE(made->waitForReports(1));
            ASSERT_EQ(made->log.only().rfind("onGroupAdded(", 0), 0u) << made->log.only();
        }
        const auto doomed = [&](int g) {
            for (; g >= 0; g = groups[g].parent) {
                if (groups[g].refused) return true;
            }
            return false;
        };
        int named = 0;
        for (int burst = 1; burst <= 4; ++burst) {
            SCOPED_TRACE("burst " + std::to_string(burst));
            // Bob joins some of the groups the service holds, as another client would.
            for (Modelled& group : groups) {
                const std::uint64_t id = group.handle->id();
                if (group.removed || VTN::ItemInternal::isTemporaryId(id) ||
                    group.bob != Standing::None || pick(2) == 0) {
                    continue;
                }
                service.addMember(id, {bob, "bob"});
                group.bob = Standing::Member;
            }
            std::vector<Call> calls;
            for (int step = 0; step < 10; ++step) {
                std::vector<int> live;
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    if (!groups[g].removed) live.push_back(static_cast<int>(g));
                }
                const int g = live[pick(live.size())];
                Modelled& group = groups[g];
                Call call;
                call.group = g;
                const std::size_t kind = pick(7);
                if (kind <= 1) {
                    const bool refused = pick(4) == 0;
                    const std::string name =
                        std::string(refused ? "refused" : "team") + std::to_string(seed) + "-" +
                        std::to_string(++named);
                    if (refused) {
                        this->service().failWith(
                            vt::testing::RequestMatch::soap("createGroup", name),
                            {404, vt::testing::soapFault(404, "Not Found", "refused", "")}, 1);
                    }
                    call.what = "create " + name + " below " + group.name;
                    call.success = "onGroupAdded";
                    auto made = group.handle->createGroup(name, "ann", call.report, 1);
                    if (made != nullptr) {
                        groups.push_back({made, name, g, refused});
                        call.group = static_cast<int>(groups.size()) - 1;
                    }
                } else if (kind == 2) {
                    const std::string name = "named" + std::to_string(seed) + "-" + std::to_string(++named);
                    call.what = "rename " + group.name + " to " + name;
                    call.success = "onGroupRenamed";
                    call.apply = [&groups, g, name] { groups[g].name = name; };
                    group.handle->rename(name, call.report);
                } else if (kind == 3) {
                    if (g == 0) continue;  // the seed's own group stays
                    call.what = "remove " + group.name;
                    call.success = "onGroupRemoved";
                    group.handle->remove(call.report);
                    for (std::size_t below = 0; below < groups.size(); ++below) {
                        for (int up = static_cast<int>(below); up >= 0; up = groups[up].parent) {
                            if (up == g) groups[below].removed = true;
                        }
                    }
                } else if (kind == 4) {
                    // Succeeds only for a member: the service refuses it otherwise.
                    call.what = "kick bob from " + group.name;
                    const bool member = group.bob == Standing::Member;
                    call.success = member ? "onMemberKicked" : "onGroupError";
                    if (member) group.bob = Standing::None;
                    manager.kickMember(group.handle->id(), bob, "bob", "why", call.report);
                } else if (kind == 5) {
                    call.what = "ban bob from " + group.name;
                    const bool banned = group.bob == Standing::Banned;
                    call.success = banned ? "onGroupError" : "onMemberBanned";
                    group.bob = Standing::Banned;
                    manager.banMember(group.handle->id(), bob, "bob", "why", call.report);
                } else {
                    call.what = "let bob back into " + group.name;
                    const bool banned = group.bob == Standing::Banned;
                    call.success = banned ? "onMemberUnBanned" : "onGroupError";
                    if (banned) group.bob = Standing::None;
                    manager.unBanMember(group.handle->id(), bob, "bob", call.report);
                }
                calls.push_back(std::move(call));
            }
            for (const Call& call : calls) {
                ASSERT_TRUE(call.report->waitForReports(1)) << call.what;
            }
            settle();
            std::ostringstream done;
            for (const Call& call : calls) done << call.what << " -> " << call.report->log.only() << "\n";
            if (trace) std::cerr << "seed " << seed << ", burst " << burst << ":\n" << done.str();
            SCOPED_TRACE(done.str());
            for (const Call& call : calls) {
                ASSERT_EQ(call.report->log.size(), 1u) << call.what;
                const std::string report = call.report->log.calls().front();
                if (doomed(call.group)) {
                    EXPECT_EQ(report.rfind("onGroupError(", 0), 0u) << call.what << ": " << report;
                    continue;
                }
                EXPECT_EQ(report.rfind(call.success, 0), 0u) << call.what << ": " << report;
                if (call.apply && report.rfind(call.success, 0) == 0) call.apply();
            }

            // The groups the session lists and caches, and their members and bans.
            auto listed = std::make_shared<RecordingGroupDelegate>();
            manager.listGroups(listed);
            ASSERT_TRUE(listed->waitForReports(1));
            std::set<std::uint64_t> listedIds;
            for (const auto& shown : listed->groups()) listedIds.insert(shown ? shown->id() : 0);
            for (std::size_t g = 0; g < groups.size(); ++g) {
                const Modelled& group = groups[g];
                const std::uint64_t id = group.handle->id();
                SCOPED_TRACE(group.name + " " + std::to_string(id));
                const auto held = service.group(id);
                if (doomed(static_cast<int>(g)) || group.removed) {
                    EXPECT_FALSE(held.has_value() && !VTN::ItemInternal::isTemporaryId(id));
                    EXPECT_FALSE(manager.cachedGroup(id));
                    EXPECT_EQ(listedIds.count(id), 0u);
                    continue;
                }
                ASSERT_TRUE(held.has_value());
                EXPECT_EQ(held->name, group.name);
                NIMB::Group cached;
                ASSERT_TRUE(manager.cachedGroup(id, &cached));
                EXPECT_EQ(cached.name, held->name);
                EXPECT_EQ(listedIds.count(id), 1u);
                auto members = std::make_shared<RecordingGroupDelegate>();
                group.handle->listMembers(members);
                auto bans = std::make_shared<RecordingGroupDelegate>();
                group.handle->listBannedMembers(bans);
                ASSERT_TRUE(members->waitForReports(1));
                ASSERT_TRUE(bans->waitForReports(1));
                std::set<std::uint64_t> shownMembers, heldMembers, shownBans, heldBans;
                for (const auto& member : members->members()) shownMembers.insert(member->memberId());
                for (const auto& member : held->members) heldMembers.insert(member.id);
                for (const auto& member : bans->members()) shownBans.insert(member->memberId());
                for (const auto& ban : held->bans) heldBans.insert(ban.userId);
                EXPECT_EQ(shownMembers, heldMembers) << members->log.only();
                EXPECT_EQ(shownBans, heldBans) << bans->log.only();
                EXPECT_EQ(heldMembers.count(bob), group.bob == Standing::Member ? 1u : 0u);
                EXPECT_EQ(heldBans.count(bob), group.bob == Standing::Banned ? 1u : 0u);
            }
            if (::testing::Test::HasFailure()) return;
        }
        expectBookkeepingDrained(dynamic_cast<VTN::VantrelInternal&>(*session()));
    }
}

}  // namespace collaboration_model_test
