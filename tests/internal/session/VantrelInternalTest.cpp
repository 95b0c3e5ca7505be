#include "internal/session/VantrelInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Network/ConnectionFactory.h"
#include "internal/model/AccountEventProtocol.h"
#include "internal/session/AccountInternal.h"
#include "internal/cache/ChangeManager.h"
#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/model/Database.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/collaboration/PublishManagerInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelFactory.h"
#include "events/RemoteEventManager.h"
#include "operations/FolderOperation.h"
#include "operations/OperationHandler.h"
#include "push/PushPorts.h"
#include "services/FolderServiceNetwork.h"
#include "support/Latch.h"
#include "support/CountingItemEvents.h"
#include "support/LoggedInSessionFixture.h"
#include "support/RecordingInternalDelegates.h"
#include "support/RecordingItemEvents.h"
#include "support/StorageServiceFixture.h"
#include "support/WaitBounds.h"

namespace {

using vt::testing::RequestMatch;

// The caller's log-in delegate: what it was told, and a latch for the one report.
class LoginEvents : public VTN::AccountEventProtocol {
public:
    Latch reported;
    std::atomic<int> logins{0};
    std::atomic<int> errors{0};
    std::atomic<int> created{0};
    std::shared_ptr<VTN::Vantrel> session;
    std::uint32_t code = 0;
    std::string reason;
    std::function<void()> atLogin;  // run first thing in onLogin, on the request's thread

    void onLogin(std::shared_ptr<VTN::Vantrel> s) override {
        if (atLogin) {
            atLogin();
        }
        session = std::move(s);
        ++logins;
        reported.countDown();
    }
    void onCreated() override {
        ++created;
        reported.countDown();
    }
    void onError(std::uint32_t c, std::string r, std::string) override {
        code = c;
        reason = std::move(r);
        ++errors;
        reported.countDown();
    }
};

// Item callbacks that also let a test wait for a folder's confirmation.
class AwaitedItemEvents : public RecordingItemEvents {
public:
    Latch added;
    void onFolderAdded(std::uint64_t requestId, std::uint32_t state,
                       std::uint64_t folderId) override {
        RecordingItemEvents::onFolderAdded(requestId, state, folderId);
        added.countDown();
    }
};

class VantrelInternalTest : public StorageServiceTest {
protected:
    static VTN::VantrelInternal& hub(const std::shared_ptr<VTN::Vantrel>& session) {
        return dynamic_cast<VTN::VantrelInternal&>(*session);
    }
    static std::shared_ptr<VTN::AccountInternal> account(const std::shared_ptr<VTN::Vantrel>& s) {
        return std::dynamic_pointer_cast<VTN::AccountInternal>(s->account());
    }
    // A folder creation under `parentId`, held in the session's queue until ids are known;
    // it reports to `events`.
    NIMB::FolderOperation* heldCreate(VTN::VantrelInternal& session, std::uint64_t parentId,
                                      const std::string& name, RecordingItemEvents& events) {
        auto* operation = new NIMB::FolderOperation(NIMB::OperationHandler::createId(),
                                                    &folderService_, &events);
        operation->setupCreate(0, parentId, name);
        session.queuedOperations().push(operation);
        return operation;
    }

    // A hub made on `manager`, logged in and polling its push port; the log-in's own handle is
    // let go, so `session` is the session's last.
    void logInListening(NIMB::RemoteEventManager& manager, vt::testing::PushPorts& ports,
                        std::shared_ptr<VTN::VantrelInternal>& session) {
        auto events = std::make_shared<LoginEvents>();
        session = VTN::VantrelInternal::create(manager);
        account(session)->setVantrelPtr(session);
        account(session)->logIn(kUser, kPassword, kTenant, "", events);
        ASSERT_TRUE(events->reported.wait());
        ASSERT_EQ(events->logins.load(), 1);
        ASSERT_TRUE(ports.waitForPolls(ports.lastPort(), 1, Latch::kGenerousTimeout));
        events->session.reset();
    }

    NIMB::FolderServiceNetwork folderService_;
};

TEST_F(VantrelInternalTest, LogInShowsTemporaryContainersThenTheServersIdsAndDatabases) {
    auto held = service().hold(RequestMatch::soap("login"));
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::logIn("ANN", kPassword, "Acme", events);
    auto acc = account(session);

    // Before the answer: both containers cached under temporary ids, owned by nobody yet.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto root = acc->rootContainer();
    ASSERT_TRUE(root);
    const std::uint64_t rootTempId = root->id();
    EXPECT_EQ(root->name(), "rootContainer");
    EXPECT_EQ(root->ownerId(), 0u);
    EXPECT_FALSE(root->idLoaded());
    auto cache = hub(session).sharedDirectoryCache();
    EXPECT_TRUE(cache->containerInCache(rootTempId));
    const std::uint64_t inboxTempId = acc->inboxTempId();
    ASSERT_TRUE(cache->containerInCache(inboxTempId));
    EXPECT_EQ(cache->getContainer(inboxTempId)->name(), "inboxContainer");
    EXPECT_EQ(acc->username(), "ann");
    EXPECT_EQ(acc->source(), "acme");

    // Work on the root waits for its server id and then goes out with it.
    AwaitedItemEvents folderEvents;
    heldCreate(hub(session), rootTempId, "waited", folderEvents);
    held->release();

    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->logins.load(), 1);
    EXPECT_EQ(events->errors.load(), 0);
    EXPECT_EQ(events->session, session);
    EXPECT_EQ(acc->state(), VTN::AccountInternal::kLoggedIn);
    EXPECT_EQ(root->id(), homeId());
    EXPECT_EQ(root->ownerId(), userId());
    EXPECT_TRUE(cache->containerInCache(homeId()));
    EXPECT_FALSE(cache->containerInCache(rootTempId));

    const auto user = *model().user(kUser);
    const auto databases = acc->databases();
    std::set<std::string> names;
    for (const auto& [key, database] : databases) {
        names.insert(key);
    }
    EXPECT_EQ(names, (std::set<std::string>{"home", "incoming", "library", "outgoing", "tenant"}));
    EXPECT_EQ(databases.at("home")->rootContainer(), root);
    EXPECT_EQ(databases.at("library")->rootContainer()->name(), "libraryRootContainer");
    EXPECT_EQ(databases.at("library")->rootContainer()->id(), user.libraryFolderId);
    EXPECT_EQ(databases.at("outgoing")->rootContainer()->id(), user.outgoingFolderId);
    auto inbox = databases.at("incoming")->rootContainer();
    EXPECT_EQ(inbox->id(), user.incomingFolderId);
    EXPECT_EQ(inbox->name(), "inboxContainer");
    EXPECT_EQ(inbox->ownerId(), userId());

    auto* groups = dynamic_cast<VTN::GroupManagerInternal*>(session->groupManager());
    EXPECT_EQ(groups->getTenantId(), model().tenant(kTenant)->groupId);
    EXPECT_EQ(groups->inboxContainer(), inbox);
    EXPECT_TRUE(dynamic_cast<VTN::PublishManagerInternal*>(session->publishManager())
                    ->keepsPublished());

    ASSERT_TRUE(folderEvents.added.wait());
    EXPECT_EQ(folderEvents.only().name, "onFolderAdded");
    bool created = false;
    for (const auto& child : model().children(homeId())) {
        created = created || child.name == "waited";
    }
    EXPECT_TRUE(created);
}

// What is made before the log-in answer, in the root and in the inbox, is the user's and
// lies in their server folders once the answer has come: in the cache, in the report, and
// on the service.
TEST_F(VantrelInternalTest, ItemsMadeBeforeLogInTakeTheirParentsServerIdAndTheUser) {
    auto held = service().hold(RequestMatch::soap("login"));
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto cache = hub(session).sharedDirectoryCache();
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account(session)->rootContainer());
    auto inbox = cache->getContainerInternal(account(session)->inboxTempId());
    ASSERT_NE(inbox, nullptr);
    auto earlyEvents = std::make_shared<CountingItemEvents>();
    auto mailEvents = std::make_shared<CountingItemEvents>();
    auto early = root->create("early", earlyEvents);
    auto mail = inbox->create("mail", mailEvents);
    ASSERT_NE(early, nullptr);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(early->ownerId(), 0u);
    held->release();
    ASSERT_TRUE(events->reported.wait());
    ASSERT_TRUE(earlyEvents->waitFor(1));
    ASSERT_TRUE(mailEvents->waitFor(1));

    const auto user = *model().user(kUser);
    EXPECT_EQ(early->parentId(), homeId());
    EXPECT_EQ(early->ownerId(), userId());
    EXPECT_EQ(mail->parentId(), user.incomingFolderId);
    EXPECT_EQ(mail->ownerId(), userId());
    const auto named = [&](std::uint64_t folderId, const std::string& name) {
        for (const auto& child : model().children(folderId)) {
            if (child.name == name) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(named(homeId(), "early"));
    EXPECT_TRUE(named(user.incomingFolderId, "mail"));
    EXPECT_EQ(earlyEvents->log.only().rfind("onContainerAdded(", 0), 0u) << earlyEvents->log.only();
    EXPECT_TRUE(hub(session).queuedOperations().empty());
}

// Groups named "VTN_tenants" or nothing are passed over even when flagged; a flagged group of
// another name gives the tenant's ids, and every kept group is cached as joined and public.
TEST_F(VantrelInternalTest, LogInGroupsSkipTheReservedNamesAndAFlaggedGroupSetsTheTenant) {
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, events);
    ASSERT_TRUE(events->reported.wait());
    const auto group = [](std::uint64_t id, const std::string& name, bool flagged) {
        NIMB::Group record;
        record.id = id;
        record.folderId = id + 1000;
        record.name = name;
        record.tenantGroup = flagged;
        return record;
    };
    const std::uint64_t root = session->account()->rootContainer()->id();
    hub(session).accountLogin(root, root, 0, 0,
                              {group(501, "VTN_tenants", true), group(502, "", true),
                               group(503, "team", true), group(504, "club", false)});
    auto* groups = dynamic_cast<VTN::GroupManagerInternal*>(session->groupManager());
    EXPECT_FALSE(groups->cachedGroup(501));
    EXPECT_FALSE(groups->cachedGroup(502));
    NIMB::Group kept;
    ASSERT_TRUE(groups->cachedGroup(504, &kept));
    EXPECT_TRUE(kept.joined);
    EXPECT_EQ(kept.visibility, "public");
    EXPECT_TRUE(groups->cachedGroup(503));
    EXPECT_EQ(groups->getTenantId(), 503u);
    EXPECT_EQ(groups->tenantFolderId(), 1503u);
}

// Without an incoming drive the inbox keeps its temporary id; what waits on it is answered
// once, and the group manager gets no inbox.
TEST_F(VantrelInternalTest, WithoutAnIncomingDriveTheInboxKeepsItsTemporaryId) {
    model().offerIncomingDrives(false);
    auto held = service().hold(RequestMatch::soap("login"));
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    const std::uint64_t inboxTempId = account(session)->inboxTempId();
    RecordingItemEvents inboxEvents;
    heldCreate(hub(session), inboxTempId, "never", inboxEvents);
    held->release();
    ASSERT_TRUE(events->reported.wait());

    EXPECT_EQ(account(session)->databases().count("incoming"), 0u);
    EXPECT_TRUE(hub(session).sharedDirectoryCache()->containerInCache(inboxTempId));
    EXPECT_FALSE(hub(session).sharedDirectoryCache()->containerInCache(0));
    EXPECT_EQ(inboxEvents.only().name, "onItemError");
    auto* groups = dynamic_cast<VTN::GroupManagerInternal*>(session->groupManager());
    EXPECT_EQ(groups->inboxContainer(), nullptr);
    EXPECT_EQ(hub(session).queuedOperations().size(), 0u);
}

// A refused log-in: one error, no log-in report, and everything held for the user id is
// answered once with the log-in's error.
TEST_F(VantrelInternalTest, AWrongPasswordAnswersTheCallerAndEveryHeldOperationOnce) {
    auto held = service().hold(RequestMatch::soap("login"));
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::logIn(kUser, "wrong", kTenant, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    RecordingItemEvents first, second;
    heldCreate(hub(session), account(session)->rootContainer()->id(), "a", first);
    heldCreate(hub(session), account(session)->inboxTempId(), "b", second);
    held->release();
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->errors.load(), 1);
    EXPECT_EQ(events->logins.load(), 0);
    EXPECT_EQ(account(session)->state(), VTN::AccountInternal::kFailed);
    const auto a = first.only();
    const auto b = second.only();
    EXPECT_EQ(a.name, "onItemError");
    EXPECT_EQ(a.code, events->code);
    EXPECT_EQ(a.reason, events->reason);
    EXPECT_EQ(b.code, events->code);
    EXPECT_EQ(hub(session).queuedOperations().size(), 0u);
}

TEST_F(VantrelInternalTest, LogInThroughAGivenHostReachesThatHost) {
    auto events = std::make_shared<LoginEvents>();
    auto session =
        VTN::Vantrel::logInHost(kUser, kPassword, kTenant, "Desk", service().address(), events);
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->logins.load(), 1);
    EXPECT_EQ(account(session)->client(), "desk");
}

TEST_F(VantrelInternalTest, CreatingAnAccountReplacesTheSessionsAccount) {
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::createAccount("bob", "pw", "bob@example.org", "Bob", "Lee",
                                               kTenant, events);
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->created.load(), 1);
    ASSERT_TRUE(model().user("bob"));
    EXPECT_EQ(session->account()->userId(), model().user("bob")->id);
}

// The last handle goes while a request is recorded: its delegate hears "Session has ended"
// once, and a change manager's record never reaches a freed hub.
TEST_F(VantrelInternalTest, RequestsStillRecordedWhenTheSessionEndsAreAnsweredOnce) {
    auto delegate = std::make_shared<RecordingInternalItemEvents>();
    {
        auto session = VTN::VantrelFactory::getVantrel();
        VTN::Change change(0, 9, VTN::Change::kRename, VTN::Change::kPending);
        change.itemDelegate = delegate;
        change.itemType(8);
        hub(session).changeManager().addChange(77, change);
    }
    EXPECT_EQ(delegate->log.only(),
              R"(onItemError("empty",8,400,"Client Error","Session has ended"))");
}

// The hub ends while the service still holds its log-in: the answer arrives afterwards and is
// dropped, not delivered to freed memory (run under the address sanitizer).
TEST_F(VantrelInternalTest, AnAnswerAfterTheSessionEndedIsDropped) {
    auto held = service().hold(RequestMatch::soap("login"));
    auto events = std::make_shared<LoginEvents>();
    {
        auto hubOnly = std::make_shared<VTN::VantrelInternal>();
        account(hubOnly)->logIn(kUser, kPassword, kTenant, "", events);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    }
    held->release();
    // The account answers its delegate; the ended hub is not called.
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->logins.load(), 1);
    EXPECT_EQ(events->session, nullptr);
}

// A replaced cache lives while work begun on it still holds it, and goes with the last such
// holder: clearing again and again keeps no cache but the current one.
TEST_F(VantrelInternalTest, ClearingTheCacheKeepsTheRootAndFreesTheOldCacheWithItsLastUser) {
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, events);
    ASSERT_TRUE(events->reported.wait());
    auto inUse = hub(session).sharedDirectoryCache();
    const std::weak_ptr<VTN::DirectoryCache> old = inUse;
    EXPECT_TRUE(session->clearCache());
    auto fresh = hub(session).sharedDirectoryCache();
    EXPECT_NE(fresh, inUse);
    EXPECT_TRUE(fresh->containerInCache(homeId()));
    EXPECT_TRUE(inUse->containerInCache(homeId()));  // still whole for work that holds it
    inUse.reset();
    EXPECT_TRUE(old.expired());

    std::vector<std::weak_ptr<VTN::DirectoryCache>> replaced{fresh};
    fresh.reset();
    for (int clear = 0; clear < 3; ++clear) {
        EXPECT_TRUE(session->clearCache());
        replaced.push_back(hub(session).sharedDirectoryCache());
    }
    for (std::size_t i = 0; i + 1 < replaced.size(); ++i) {
        EXPECT_TRUE(replaced[i].expired()) << "cache " << i << " outlived its replacement";
    }
    EXPECT_FALSE(replaced.back().expired());
}

// Work held for a container still being created when the cache is cleared goes out once the
// container is confirmed, and the container, still temporary, is carried over.
TEST_F(VantrelInternalTest, ClearingTheCacheWhileWorkIsHeldHoldsNothingForEver) {
    auto events = std::make_shared<LoginEvents>();
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, events);
    ASSERT_TRUE(events->reported.wait());
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account(session)->rootContainer());
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto outerEvents = std::make_shared<CountingItemEvents>();
    auto outer = root->create("outer", outerEvents);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto innerEvents = std::make_shared<CountingItemEvents>();
    outer->create("inner", innerEvents);
    ASSERT_EQ(hub(session).queuedOperations().size(), 1u);

    EXPECT_TRUE(session->clearCache());
    EXPECT_EQ(hub(session).sharedDirectoryCache()->getContainer(outer->id()), outer);
    held->release();
    ASSERT_TRUE(outerEvents->waitFor(1));
    ASSERT_TRUE(innerEvents->waitFor(1));
    EXPECT_EQ(innerEvents->log.only().rfind("onContainerAdded(", 0), 0u) << innerEvents->log.only();
    EXPECT_TRUE(hub(session).queuedOperations().empty());
    ASSERT_EQ(model().children(outer->id()).size(), 1u);
    EXPECT_EQ(model().children(outer->id())[0].name, "inner");
}

// What the service received, each request named by its SOAP action, or else by its method and
// path.
std::vector<std::string> sentRequests(const vt::testing::LocalService& service) {
    std::vector<std::string> names;
    for (const auto& request : service.requests()) {
        const std::string action = request.soapAction();
        names.push_back(!action.empty() ? action
                                        : request.method + " " +
                                              request.uri.substr(0, request.uri.find('?')));
    }
    return names;
}

// Push listening is the first thing the log-in answer starts: "createPorts" goes out right
// after "login", ahead of the work held for the root's id and of everything else the hub
// sends, and before the caller hears of the session. The second is for the drive of the
// tenant's group, which the log-in lists.
TEST_F(VantrelInternalTest, PushListeningIsAskedForFirstOnceTheLogInIsAnswered) {
    vt::testing::PushPorts ports(service());
    auto held = service().hold(RequestMatch::soap("login"));
    auto events = std::make_shared<LoginEvents>();
    std::vector<std::string> sentBeforeTheCallerHeard;
    events->atLogin = [&] { sentBeforeTheCallerHeard = sentRequests(service()); };
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    AwaitedItemEvents folderEvents;
    heldCreate(hub(session), account(session)->rootContainer()->id(), "waited", folderEvents);
    held->release();
    ASSERT_TRUE(events->reported.wait());
    ASSERT_EQ(events->logins.load(), 1);
    ASSERT_TRUE(folderEvents.added.wait());

    const auto count = [](const std::vector<std::string>& names, const std::string& name) {
        return std::count(names.begin(), names.end(), name);
    };
    EXPECT_EQ(count(sentBeforeTheCallerHeard, "createPorts"), 2);
    const auto sent = sentRequests(service());
    const auto login = std::find(sent.begin(), sent.end(), "login");
    ASSERT_NE(login, sent.end());
    ASSERT_NE(login + 1, sent.end());
    EXPECT_EQ(*(login + 1), "createPorts") << ::testing::PrintToString(sent);
    EXPECT_EQ(count(sent, "createPorts"), 2);
}

// The factory's local-node road, with the lookup replaced: a found node is the host whatever
// the caller passed; nothing found leaves the connection's host as it was and still ignores
// the caller's host; without the choice the lookup is not asked and the caller's host counts.
// Each row logs in only if the right host was taken.
TEST_F(VantrelInternalTest, TheLocalNodeLookupDecidesTheHostWhenAskedFor) {
    const std::string away = vt::testing::uniqueLoopbackAddress(2);  // nothing listens there
    struct Case {
        const char* what;
        bool lookForLocalNode;
        bool nodeFound;
        bool connectionStartsAway;
        bool callerGivesTheService;
        int lookups;
    } cases[] = {
        {"a node found is the host", true, true, true, false, 1},
        {"nothing found keeps the connection's host", true, false, false, false, 1},
        {"not asked: the caller's host", false, true, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionFactory::getInstance().setHost(c.connectionStartsAway ? away
                                                                        : service().address());
        int lookups = 0;
        std::string textGiven = "not asked";
        const auto lookUp = [&](std::string& address) {
            ++lookups;
            textGiven = address;
            address = c.nodeFound ? service().address() : "";
            return c.nodeFound;
        };
        auto events = std::make_shared<LoginEvents>();
        auto session = VTN::VantrelFactory::getAndLogIn(
            kUser, kPassword, kTenant, "", c.lookForLocalNode,
            c.callerGivesTheService ? service().address() : away, events, lookUp);
        ASSERT_TRUE(events->reported.wait());
        EXPECT_EQ(events->logins.load(), 1) << events->reason;
        EXPECT_EQ(lookups, c.lookups);
        if (c.lookups > 0) {
            EXPECT_EQ(textGiven, "");
        }
        events->session.reset();
    }
}

// The process's push-event manager ends before the session (as at process end): it stops the
// session's listener and tells the hub, and the hub's own end then leaves the ended manager
// alone. A call into it would touch freed memory, which the address sanitizer reports.
TEST_F(VantrelInternalTest, AHubEndingAfterItsPushManagerLeavesTheManagerAlone) {
    vt::testing::PushPorts ports(service());
    auto manager = std::make_unique<NIMB::RemoteEventManager>();
    auto events = std::make_shared<LoginEvents>();
    auto session = std::make_shared<VTN::VantrelInternal>(*manager);
    account(session)->setVantrelPtr(session);
    account(session)->logIn(kUser, kPassword, kTenant, "", events);
    ASSERT_TRUE(events->reported.wait());
    ASSERT_EQ(events->logins.load(), 1);
    ASSERT_TRUE(ports.waitForPolls(ports.lastPort(), 1, Latch::kGenerousTimeout));
    // The user's root drive and the drive of the tenant's group.
    EXPECT_EQ(manager->countActivePortListeners(), 2);
    EXPECT_EQ(NIMB::RemoteEventManager::getInstance().countActivePortListeners(), 0);

    manager.reset();
    events->session.reset();
    session.reset();
}

// A drive registration under way (a group's answer starting to listen to the group's drive)
// when the session's end begins: the end waits for it and stops what it started; nothing of the
// session keeps polling. The registration's exchange is held at the service until the end has
// begun, so the race is forced.
TEST_F(VantrelInternalTest, TheSessionsEndStopsARegistrationUnderWay) {
    vt::testing::PushPorts ports(service());
    auto manager = std::make_unique<NIMB::RemoteEventManager>();
    std::shared_ptr<VTN::VantrelInternal> session;
    ASSERT_NO_FATAL_FAILURE(logInListening(*manager, ports, session));
    const std::uint64_t driveId = account(session)->rootContainer()->id();
    const auto link = session->sessionLink();

    auto held = service().hold(RequestMatch::soap("createPorts"));
    VTN::VantrelInternal* hub = session.get();
    std::thread registering([hub, driveId] { hub->beginListening(driveId, false); });
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    std::thread ending([&session] { session.reset(); });
    ASSERT_TRUE(vt::testing::eventually([&] { return !link->connected(); })) << "the end never began";
    held->release();
    registering.join();
    ending.join();

    EXPECT_TRUE(vt::testing::eventually([&] { return manager->countActivePortListeners() == 0; }))
        << manager->countActivePortListeners() << " listeners still poll for the ended session";
}

// Listening to a drive stops when asked, also while its registration is still under way: the
// registration then stops what it started. The registration's exchange is held at the service
// until the stop has been asked for, so the race is forced.
TEST_F(VantrelInternalTest, AStoppedDriveIsNoLongerListenedToEvenWhileItsRegistrationIsUnderWay) {
    vt::testing::PushPorts ports(service());
    auto manager = std::make_unique<NIMB::RemoteEventManager>();
    std::shared_ptr<VTN::VantrelInternal> session;
    ASSERT_NO_FATAL_FAILURE(logInListening(*manager, ports, session));
    const std::uint64_t driveId = 987654;  // a group's drive, say: no other listener hears it
    const std::int32_t before = manager->countActivePortListeners();
    VTN::VantrelInternal* hub = session.get();

    hub->beginListening(driveId, false);
    EXPECT_EQ(manager->countActivePortListeners(), before + 1);
    hub->stopListening(driveId);
    EXPECT_TRUE(vt::testing::eventually([&] { return manager->countActivePortListeners() == before; }))
        << manager->countActivePortListeners() << " listeners after the stop";

    auto held = service().hold(RequestMatch::soap("createPorts"));
    std::thread registering([hub, driveId] { hub->beginListening(driveId, false); });
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    hub->stopListening(driveId);
    held->release();
    registering.join();
    EXPECT_TRUE(vt::testing::eventually([&] { return manager->countActivePortListeners() == before; }))
        << manager->countActivePortListeners() << " listeners after a stop during the registration";

    session.reset();
}

// A listener that holds the last handle drops it inside a pushed change: the change's handling
// finishes, then the session ends on that thread. The address sanitizer sees any touch of the
// ended session.
TEST_F(VantrelInternalTest, AListenerMayDropTheLastHandleInsideAPushedChange) {
    vt::testing::PushPorts ports(service());
    auto manager = std::make_unique<NIMB::RemoteEventManager>();
    std::shared_ptr<VTN::VantrelInternal> session;
    ASSERT_NO_FATAL_FAILURE(logInListening(*manager, ports, session));
    const std::uint64_t userId = session->userId();
    const std::uint64_t rootId = account(session)->rootContainer()->id();

    struct Dropping : VTN::ItemEventProtocol {
        std::shared_ptr<VTN::Vantrel> last;
        std::atomic<int> calls{0};
        void onContainerAdded(std::shared_ptr<VTN::Container>) override {
            ++calls;
            last.reset();
        }
    };
    struct Throwing : VTN::ItemEventProtocol {
        void onContainerAdded(std::shared_ptr<VTN::Container>) override {
            throw std::runtime_error("the application failed");
        }
    };
    // The throwing listener comes first: the one after it is still called.
    session->addListener(std::make_shared<Throwing>());
    auto dropping = std::make_shared<Dropping>();
    session->addListener(dropping);
    const auto link = session->sessionLink();
    dropping->last = std::move(session);

    auto folder = std::make_shared<NIMB::Folder>();
    folder->id = 987654;
    folder->parentId = rootId;
    folder->name = "pushed";
    manager->onFolderAdded(folder, userId);

    EXPECT_EQ(dropping->calls.load(), 1);
    EXPECT_FALSE(link->connected()) << "the session did not end";
    EXPECT_TRUE(vt::testing::eventually([&] { return manager->countActivePortListeners() == 0; }));
}

// --- Without the service ----------------------------------------------------------------

// The caller drops the session's last handle while calls keep entering its link on another
// thread (answers or pushed events arriving as the process exits). The session ends on the
// caller's thread before the drop returns, every round: a call elsewhere never holds the
// session, even for a moment, so it is never left to end it later (an exit would otherwise
// cut the exchanges of a session still open, and each report what the exit did).
TEST(VantrelEndTest, TheLastHandleDroppedWhileCallsEnterElsewhereEndsTheSessionAtOnce) {
    for (int round = 0; round < 200; ++round) {
        auto delegate = std::make_shared<RecordingInternalItemEvents>();
        auto session = VTN::VantrelFactory::getVantrel();
        VTN::Change change(0, 9, VTN::Change::kRename, VTN::Change::kPending);
        change.itemDelegate = delegate;
        change.itemType(8);
        dynamic_cast<VTN::VantrelInternal&>(*session).changeManager().addChange(77, change);
        const auto link = dynamic_cast<VTN::VantrelInternal&>(*session).sessionLink();
        Latch calling;
        std::thread answers([&calling, link] {
            bool first = true;
            while (link->call([&](VTN::ObjectUpdater&) {
                if (first) calling.countDown();
                first = false;
            })) {
            }
        });
        ASSERT_TRUE(calling.wait());
        session.reset();
        const bool endedAtTheDrop = !link->connected();
        answers.join();
        ASSERT_TRUE(endedAtTheDrop) << "the end was left to the other thread in round " << round;
        ASSERT_EQ(delegate->log.only(),
                  R"(onItemError("empty",8,400,"Client Error","Session has ended"))");
    }
}


TEST(VantrelListenersTest, ADuplicateIsCalledTwiceAndOneRemovalRemovesOne) {
    auto session = VTN::VantrelFactory::getVantrel();
    auto& hubRef = dynamic_cast<VTN::VantrelInternal&>(*session);
    struct Counting : VTN::ItemEventProtocol {
        std::atomic<int> calls{0};
        void onContainerAdded(std::shared_ptr<VTN::Container>) override { ++calls; }
    };
    auto listener = std::make_shared<Counting>();
    session->addListener(listener);
    session->addListener(listener);
    std::shared_ptr<VTN::Container> container = std::make_shared<VTN::ContainerInternal>(nullptr);
    hubRef.listeners().applyForEachListener(&VTN::ItemEventProtocol::onContainerAdded, container);
    EXPECT_EQ(listener->calls.load(), 2);
    session->removeListener(listener);
    hubRef.listeners().applyForEachListener(&VTN::ItemEventProtocol::onContainerAdded, container);
    EXPECT_EQ(listener->calls.load(), 3);
}

TEST(VantrelListenersTest, AListenerRemovedDuringAFanOutIsCalledThatOnceAndNotAgain) {
    auto session = VTN::VantrelFactory::getVantrel();
    auto& hubRef = dynamic_cast<VTN::VantrelInternal&>(*session);
    struct SelfRemoving : VTN::ItemEventProtocol {
        VTN::Vantrel* session = nullptr;
        std::weak_ptr<VTN::ItemEventProtocol> self;
        std::atomic<int> calls{0};
        void onContainerAdded(std::shared_ptr<VTN::Container>) override {
            ++calls;
            session->removeListener(self.lock());
        }
    };
    auto listener = std::make_shared<SelfRemoving>();
    listener->session = session.get();
    listener->self = listener;
    session->addListener(listener);
    std::shared_ptr<VTN::Container> container = std::make_shared<VTN::ContainerInternal>(nullptr);
    hubRef.listeners().applyForEachListener(&VTN::ItemEventProtocol::onContainerAdded, container);
    hubRef.listeners().applyForEachListener(&VTN::ItemEventProtocol::onContainerAdded, container);
    EXPECT_EQ(listener->calls.load(), 1);
}

TEST(VantrelIdentityTest, DeviceIdsHaveTheirShapeAndHubsOnManyThreadsGetDistinctOnes) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::mutex idsMutex;
    std::set<std::string> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            auto session = VTN::VantrelFactory::getVantrel();
            const std::string id =
                dynamic_cast<VTN::VantrelInternal&>(*session).getXClientId();
            std::lock_guard<std::mutex> lock(idsMutex);
            ids.insert(id);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ids.size(), 8u);
    for (const auto& id : ids) {
        EXPECT_EQ(id.size(), 35u);
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
    }
}

TEST(VantrelEndTest, TheWarningIsWrittenOnceWithoutTerminateAndNotAfterIt) {
    const std::string warning =
        "Warning: Vantrel::terminate() has not been called in connection with the termination "
        "of this application.\n";
    ::testing::internal::CaptureStdout();
    { auto session = VTN::VantrelFactory::getVantrel(); }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), warning);
    ::testing::internal::CaptureStdout();
    {
        auto session = VTN::VantrelFactory::getVantrel();
        session->terminate();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(VantrelEntryTest, CastsVersionAndStandInDefaults) {
    std::shared_ptr<VTN::Item> container = std::make_shared<VTN::ContainerInternal>(nullptr);
    EXPECT_EQ(VTN::Vantrel::castContainer(container), container);
    EXPECT_EQ(VTN::Vantrel::castObject(container), nullptr);
    EXPECT_EQ(VTN::Vantrel::castContainer(nullptr), nullptr);
    EXPECT_EQ(VTN::Vantrel::castObject(nullptr), nullptr);
    EXPECT_EQ(VTN::Vantrel::version(), "2.1.2");
}

}  // namespace

class LoggedInFixtureTest : public LoggedInSessionTest {};

// The shared fixture hands over a session whose log-in has been answered.
TEST_F(LoggedInFixtureTest, TheRootCarriesTheServersIdBeforeTheBodyRuns) {
    EXPECT_EQ(account()->rootContainer()->id(), homeId());
    EXPECT_TRUE(cache()->containerInCache(homeId()));
}
