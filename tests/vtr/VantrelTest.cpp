#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "internal/Vantrel.h"
#include "model/StorageModel.h"
#include "operations/OperationHandler.h"
#include "support/AwaitedQueryEvents.h"
#include "support/Latch.h"
#include "support/PrivateNetwork.h"
#include "support/PublicSessionFixture.h"
#include "support/RecordingSessionDelegates.h"
#include "support/StorageServiceFixture.h"
#include "vtr/Account.h"
#include "vtr/Vantrel.h"

namespace {

using vt::testing::RequestMatch;

constexpr const char* kWrongPassword = "wrong-pass-7731";

template <typename T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The context text a failure renders: "{report='<sentence>', fnName=<signature>}".
std::string contextText(const std::string& sentence, const std::string& signature) {
    return "{report='" + sentence + "', fnName=" + signature + "}";
}

class VantrelLogInTest : public StorageServiceTest {
protected:
    // What each form of a failing call leaves to read: the rendered context, and every text
    // the caller sees (for the password check).
    struct Failure {
        std::string context;
        std::string everything;
    };

    Failure failAsync(const std::function<vtr::Vantrel(vtr::Vantrel::LogInDelegatePtr)>& call) {
        auto recorder = std::make_shared<RecordingLogIn>();
        const vtr::Vantrel handle = call(recorder);
        EXPECT_TRUE(handle);
        EXPECT_TRUE(recorder->reported.wait());
        EXPECT_EQ(recorder->successes.load(), 0);
        EXPECT_EQ(recorder->errors.load(), 1);
        std::lock_guard<std::mutex> lock(recorder->mutex);
        const std::string context = printed(recorder->context);
        return {context, context + printed(recorder->error)};
    }

    Failure failAsyncAccount(
        const std::function<vtr::UserId(vtr::Vantrel::CreateAccountDelegatePtr)>& call) {
        auto recorder = std::make_shared<RecordingCreateAccount>();
        EXPECT_EQ(call(recorder), 0u);
        EXPECT_TRUE(recorder->reported.wait());
        EXPECT_EQ(recorder->errors.load(), 1);
        std::lock_guard<std::mutex> lock(recorder->mutex);
        const std::string context = printed(recorder->context);
        return {context, context + printed(recorder->error)};
    }

    template <typename ErrorInfo, typename Call>
    static Failure failReturning(Call&& call) {
        ErrorInfo error;
        EXPECT_FALSE(call(error));
        EXPECT_TRUE(error);
        return {error.context, printed(error)};
    }

    template <typename Exception, typename Call>
    static Failure failThrowing(Call&& call) {
        try {
            call();
        } catch (const Exception& e) {
            const std::string what = e.what();
            return {what.substr(0, what.find("} errorCode=") + 1), what};
        }
        ADD_FAILURE() << "nothing thrown";
        return {};
    }
};

TEST_F(VantrelLogInTest, FailuresNameTheOverloadAndTheArgumentsButNeverThePassword) {
    using V = vtr::Vantrel;
    using LogInError = V::LogInError;
    using LogInException = vtr::delegate::LogInDelegate::Exception;
    using AccountError = V::CreateAccountError;
    using AccountException = vtr::delegate::CreateAccountDelegate::Exception;
    const std::string u = kUser, t = kTenant, p = kWrongPassword, host = service().address();
    auto logInText = [&](const std::string& client, const std::string& h) {
        return "Failed to login as username=\"ann\", tenant=\"acme\", client=\"" + client +
               "\", useEdgeNodes=\"0\", host=\"" + h + "\"";
    };
    const std::string set1 = logInText("linux", ""), set23 = logInText("cli", ""),
                      set4 = logInText("cli", host);
    // The user name is taken, so each creation fails.
    const std::string created =
        "Failed to create an account username=\"ann\", tenant=\"acme\", and client=\"cli\"";
    auto create = [&](auto&&... last) {
        return V::createAccount(u, p, "ann@example.org", "Ann", "Lee", t, "cli",
                                std::forward<decltype(last)>(last)...);
    };

    const struct Case {
        const char* signature;
        std::string sentence;
        std::function<Failure()> fail;
    } cases[] = {
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "vtr::Vantrel::LogInDelegatePtr)",
         set1, [&] { return failAsync([&](auto d) { return V::logIn(u, p, t, d); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, vtr::Vantrel::LogInDelegatePtr)",
         set23, [&] { return failAsync([&](auto d) { return V::logIn(u, p, t, "cli", d); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, bool, vtr::Vantrel::LogInDelegatePtr)",
         set23,
         [&] { return failAsync([&](auto d) { return V::logIn(u, p, t, "cli", false, d); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, const string&, vtr::Vantrel::LogInDelegatePtr)",
         set4,
         [&] { return failAsync([&](auto d) { return V::logIn(u, p, t, "cli", host, d); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&)",
         set1, [&] { return failThrowing<LogInException>([&] { V::logIn(u, p, t); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&)",
         set23, [&] { return failThrowing<LogInException>([&] { V::logIn(u, p, t, "cli"); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, bool)",
         set23,
         [&] { return failThrowing<LogInException>([&] { V::logIn(u, p, t, "cli", false); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, const string&)",
         set4,
         [&] { return failThrowing<LogInException>([&] { V::logIn(u, p, t, "cli", host); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "vtr::Vantrel::LogInError&)",
         set1, [&] { return failReturning<LogInError>([&](auto& e) { return V::logIn(u, p, t, e); }); }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, vtr::Vantrel::LogInError&)",
         set23,
         [&] {
             return failReturning<LogInError>([&](auto& e) { return V::logIn(u, p, t, "cli", e); });
         }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, bool, vtr::Vantrel::LogInError&)",
         set23,
         [&] {
             return failReturning<LogInError>(
                 [&](auto& e) { return V::logIn(u, p, t, "cli", false, e); });
         }},
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, const string&, vtr::Vantrel::LogInError&)",
         set4,
         [&] {
             return failReturning<LogInError>(
                 [&](auto& e) { return V::logIn(u, p, t, "cli", host, e); });
         }},
        {"static vtr::UserId vtr::Vantrel::createAccount(const string&, const string&, const "
         "string&, const string&, const string&, const string&, const string&, "
         "vtr::Vantrel::CreateAccountDelegatePtr)",
         created, [&] { return failAsyncAccount([&](auto d) { return create(d); }); }},
        {"static vtr::UserId vtr::Vantrel::createAccount(const string&, const string&, const "
         "string&, const string&, const string&, const string&, const string&)",
         created, [&] { return failThrowing<AccountException>([&] { create(); }); }},
        {"static vtr::util::Optional<long unsigned int> vtr::Vantrel::createAccount(const "
         "string&, const string&, const string&, const string&, const string&, const string&, "
         "const string&, vtr::Vantrel::CreateAccountError&)",
         created,
         [&] {
             return failReturning<AccountError>([&](auto& e) { return create(e); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        const Failure failure = c.fail();
        EXPECT_EQ(failure.context, contextText(c.sentence, c.signature));
        EXPECT_EQ(failure.everything.find(kWrongPassword), std::string::npos);
    }
}

TEST_F(VantrelLogInTest, ParameterSetsFillInTheClient) {
    const struct Case {
        const char* name;
        std::function<vtr::Vantrel()> logIn;
        const char* client;
    } cases[] = {
        {"three strings", [] { return vtr::Vantrel::logIn(kUser, kPassword, kTenant); }, "linux"},
        {"with a client",
         [] { return vtr::Vantrel::logIn(kUser, kPassword, kTenant, "mobile"); }, "mobile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearLog();
        vtr::Vantrel session = c.logIn();
        ASSERT_TRUE(session);
        EXPECT_EQ(session.account().userId(), userId());
        EXPECT_EQ(session.account().client(), c.client);
        EXPECT_NE(sentElement("login").find(std::string("<client>") + c.client + "</client>"),
                  std::string::npos);
    }
}

TEST_F(VantrelLogInTest, TheFourthSetLogsInAgainstItsHost) {
    vt::testing::LocalService other(vt::testing::uniqueLoopbackAddress(1));
    auto otherModel = vt::testing::StorageModel::attach(other);
    otherModel->addTenant(kTenant);
    const auto otherId = otherModel->addUser(kTenant, kUser, kPassword);

    vtr::Vantrel session =
        vtr::Vantrel::logIn(kUser, kPassword, kTenant, "linux", std::string(other.address()));
    EXPECT_EQ(session.account().userId(), otherId);
    EXPECT_EQ(other.requestCount(RequestMatch::soap("login")), 1u);
    EXPECT_EQ(service().requestCount(RequestMatch::soap("login")), 0u);
}

// Looking for a local node finds none inside a network of its own, so the log-in goes to the
// host the process already uses.
TEST(VantrelEdgeNodeTest, NoNodeFoundLogsInAgainstTheDefaultHost) {
    vt::testing::runInPrivateNetwork(vt::testing::PrivateLinks::loopbackOnly, [] {
        vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
        auto model = vt::testing::StorageModel::attach(service);
        model->addTenant("acme");
        const auto id = model->addUser("acme", "ann", "secret");
        ConnectionFactory::getInstance().setHost(service.address());

        vtr::Vantrel session = vtr::Vantrel::logIn("ann", "secret", "acme", "linux", true);
        EXPECT_EQ(session.account().userId(), id);
        EXPECT_EQ(service.requestCount(RequestMatch::soap("login")), 1u);
    });
}

TEST_F(VantrelLogInTest, AFailedWaitingLogInEndsItsSessionAndReturnsAnEmptyHandle) {
    ::testing::internal::CaptureStdout();
    {
        vtr::Vantrel::LogInError error;
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kWrongPassword, kTenant, error);
        EXPECT_FALSE(session);
        ASSERT_TRUE(error);
        EXPECT_NE(error.context.find("vtr::Vantrel::LogInError&)}"), std::string::npos);
        EXPECT_NE(error.error.errorCode, 0u);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("terminate() has not been called"), std::string::npos) << out;
}

TEST_F(VantrelLogInTest, TheReturnedHandleWorksBeforeTheAnswerAndKeepsItsOwnListeners) {
    auto held = service().hold(RequestMatch::soap("login"));
    auto recorder = std::make_shared<RecordingLogIn>();
    vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant, recorder);
    ASSERT_TRUE(session);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_EQ(recorder->reported.remaining(), 1u);
    EXPECT_EQ(session.addListener(std::make_shared<RecordingListener>()), 1u);

    // Before the answer: the provisional root, no ids, no databases.
    const vtr::Account account = session.account();
    const vtr::Container root = account.rootContainer();
    EXPECT_EQ(account.userId(), 0u);
    EXPECT_TRUE(account.databases().empty());
    EXPECT_EQ(root.name(), "rootContainer");
    EXPECT_FALSE(root.idLoaded());
    const std::uint64_t temporaryId = root.id();

    held->release();
    ASSERT_TRUE(recorder->reported.wait());
    EXPECT_EQ(recorder->successes.load(), 1);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    const vtr::Vantrel& delivered = recorder->session;
    ASSERT_TRUE(delivered);
    EXPECT_EQ(&delivered.getVtnPeer(), &session.getVtnPeer());
    EXPECT_EQ(const_cast<vtr::Vantrel&>(delivered).addListener(
                  std::make_shared<RecordingListener>()),
              1u);
    EXPECT_EQ(session.addListener(std::make_shared<RecordingListener>()), 2u);

    // After it: the same root now carries its real id; the account and databases are filled.
    EXPECT_TRUE(root.idLoaded());
    EXPECT_NE(root.id(), temporaryId);
    EXPECT_EQ(account.rootContainer().getVtnPeerPtr(), root.getVtnPeerPtr());
    EXPECT_EQ(account.userId(), userId());
    EXPECT_EQ(account.username(), "ann");
    EXPECT_EQ(account.password(), kPassword);
    EXPECT_EQ(account.source(), kTenant);
    EXPECT_EQ(account.firstName(), "Ann");
    EXPECT_EQ(account.lastName(), "Lee");
    EXPECT_EQ(account.libContainerId(), model().user(kUser)->libraryFolderId);
    EXPECT_NE(account.rootDatabase(), 0u);

    const auto databases = account.databases();
    std::string keys;
    for (const auto& [name, database] : databases) {
        keys += name + " ";
        EXPECT_EQ(database.name(), name);
        EXPECT_EQ(database.rootContainer().id(), database.containerId());
    }
    EXPECT_EQ(keys, "home incoming library outgoing tenant ");
    EXPECT_EQ(databases.at("home").containerId(), homeId());
    EXPECT_EQ(&account.databases().at("home").getVtnPeer(), &databases.at("home").getVtnPeer());
    session.terminate();
}

TEST_F(VantrelLogInTest, CreatingAnAccountReturnsZeroUntilTheAnswerThenTheId) {
    auto held = service().hold(RequestMatch::soap("createUser"));
    auto recorder = std::make_shared<RecordingCreateAccount>();
    EXPECT_EQ(vtr::Vantrel::createAccount("bob", "pw", "bob@example.org", "Bob", "Ray", kTenant,
                                          "linux", recorder),
              0u);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_EQ(recorder->reported.remaining(), 1u);
    held->release();
    ASSERT_TRUE(recorder->reported.wait());
    ASSERT_EQ(recorder->successes.load(), 1);
    ASSERT_TRUE(model().user("bob"));
    EXPECT_EQ(recorder->userId.load(), model().user("bob")->id);

    const vtr::UserId cy =
        vtr::Vantrel::createAccount("cy", "pw", "c@example.org", "C", "Y", kTenant, "linux");
    ASSERT_TRUE(model().user("cy"));
    EXPECT_EQ(cy, model().user("cy")->id);
    vtr::Vantrel::CreateAccountError error;
    const auto id = vtr::Vantrel::createAccount("dee", "pw", "d@example.org", "D", "E", kTenant,
                                                "linux", error);
    ASSERT_TRUE(id);
    ASSERT_TRUE(model().user("dee"));
    EXPECT_EQ(id.value(), model().user("dee")->id);
    EXPECT_FALSE(error);
}

TEST(VantrelHandleTest, EmptySessionRefusesUse) {
    vtr::Vantrel none{vtr::DefaultCtor{}};
    EXPECT_FALSE(none);
    EXPECT_FALSE(vtr::Vantrel(std::shared_ptr<VTN::Vantrel>{}));
    EXPECT_THROW(none.account(), std::logic_error);
    EXPECT_THROW(none.version(), std::logic_error);
    EXPECT_THROW(none.addListener(std::make_shared<RecordingListener>()), std::logic_error);
}

class VantrelSessionTest : public PublicSessionTest {};

TEST_F(VantrelSessionTest, ListenerIdsCountUpPerImplementationAndAreNeverReused) {
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(session().addListener(listener), 1u);
    vtr::Vantrel copy = session();
    EXPECT_EQ(copy.addListener(listener), 2u);
    session().removeListener(1);
    session().removeListener(1);
    session().removeListener(99);
    EXPECT_EQ(session().addListener(listener), 3u);
    EXPECT_THROW(session().addListener(nullptr), std::invalid_argument);
}

TEST_F(VantrelSessionTest, VersionCastsManagersAndCacheClearing) {
    EXPECT_EQ(session().version(), "2.1.2");
    const vtr::Container root = session().account().rootContainer();
    ASSERT_TRUE(root);
    EXPECT_TRUE(vtr::Vantrel::castContainer(root));
    EXPECT_FALSE(vtr::Vantrel::castObject(root));
    EXPECT_TRUE(session().groupManager());
    EXPECT_TRUE(session().shareManager());
    EXPECT_TRUE(session().publishManager());
    EXPECT_TRUE(session().subscribeManager());
    EXPECT_EQ(&session().shareManager().getVtnPeer(), session().getVtnPeer().shareManager());

    const std::uint64_t rootId = root.id();
    EXPECT_TRUE(session().clearCache());
    EXPECT_EQ(root.id(), rootId);
    EXPECT_EQ(session().account().rootContainer().id(), rootId);
}

}  // namespace

namespace {

void drainRequests() {
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
}

// A request still out when the last session handle goes is answered once, with the session's
// end, and its late answer is dropped.
TEST_F(VantrelSessionTest, DroppingTheLastHandleEndsAPendingRequestOnce) {
    auto held = service().hold(
        RequestMatch::rest("GET", "/v1/folders/" + std::to_string(homeId()) + "/"));
    auto query = std::make_shared<AwaitedQueryEvents>();
    session().getVtnPeer().query(homeId(), query);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    session() = vtr::Vantrel(vtr::DefaultCtor{});
    ASSERT_TRUE(query->waitFor(1));
    held->release();
    drainRequests();
    EXPECT_EQ(query->log.only(), "onLoadError(400,\"Client Error\",\"Session has ended\")");
}

// The cache is replaced while a load for it is out: the load reports once, into a cache that
// is still alive; handles taken before stay readable and the root is cached again.
TEST_F(VantrelSessionTest, ClearingTheCacheWhileALoadIsOut) {
    model().addDocument(homeId(), vt::testing::StorageModel::NewDocument{"a.txt"});
    vtr::Container root = session().account().rootContainer();
    const std::uint64_t rootId = root.id();
    auto held = service().hold(
        RequestMatch::rest("GET", "/v1/folders/" + std::to_string(homeId()) + "/"));
    auto query = std::make_shared<AwaitedQueryEvents>();
    session().getVtnPeer().query(homeId(), query);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    EXPECT_TRUE(session().clearCache());
    held->release();
    ASSERT_TRUE(query->waitFor(1));
    drainRequests();
    EXPECT_EQ(query->log.only(), "onQueryLoaded(1,1)");
    for (const auto& item : query->lastResult()->getItemsSnapshot()) {
        EXPECT_EQ(vtr::Item(item).name(), "a.txt");
    }
    EXPECT_EQ(root.id(), rootId);
    EXPECT_EQ(session().account().rootContainer().id(), rootId);

    // A cleared cache holds no listing: the same query loads again.
    EXPECT_TRUE(session().clearCache());
    auto again = std::make_shared<AwaitedQueryEvents>();
    const std::size_t loads = service().requestCount();
    session().getVtnPeer().query(homeId(), again);
    ASSERT_TRUE(again->waitFor(1));
    EXPECT_EQ(again->log.only(), "onQueryLoaded(1,1)");
    EXPECT_GT(service().requestCount(), loads);
}

}  // namespace
