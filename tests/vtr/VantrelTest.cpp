/*
 * Exercises the public session handle: log-in and account creation in their calling forms, the
 * rules for handles and listeners, cache clearing, and changes pushed by the service. Where timing
 * matters, a case holds a request at the local service, acts while the answer is outstanding, then
 * releases it and waits for the work to settle before it reads results. Listener cases deliver
 * internal events either by calling the session's hub directly or by pushing messages through a
 * polled port. Recorders keep what was reported, so a duplicate report shows up as well as a
 * missing one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/items/ObjectInternal.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/StorageModel.h"
#include "operations/OperationHandler.h"
#include "support/FreshProcess.h"
#include "support/Printed.h"
#include "support/AwaitedQueryEvents.h"
#include "support/Latch.h"
#include "support/MdnsResponder.h"
#include "support/PrivateNetwork.h"
#include "push/PushMessages.h"
#include "support/PublicSessionFixture.h"
#include "support/PushedChangesFixture.h"
#include "support/RecordingSessionDelegates.h"
#include "support/StorageServiceFixture.h"
#include "vtr/Account.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/detail/RunSync.h"
#include "vtr/Vantrel.h"

namespace {

using vt::testing::printed;

using vt::testing::RequestMatch;

// Unlike any other text used in these cases, so finding it in an error means that the password
// itself was written out.
constexpr const char* kWrongPassword = "wrong-pass-7731";


// The context text a failure renders: "{report='<sentence>', fnName=<signature>}".
std::string contextText(const std::string& sentence, const std::string& signature) {
    return "{report='" + sentence + "', fnName=" + signature + "}";
}

// Reduces the delegate, error-reference and throwing forms of a failing call to one result type,
// which lets a single table compare them all.
class VantrelLogInTest : public StorageServiceTest {
protected:
    // What each form of a failing call leaves to read: the rendered context, and every text
    // the caller sees (for the password check).
    struct Failure {
        // Compared as a whole with the expected sentence and signature.
        std::string context;
        // The context plus the rendered error; it is searched, not compared.
        std::string everything;
    };

    // The delegate form returns a usable handle at once and fails later. The handle stays in a
    // local until the report has arrived, because dropping the last handle ends the session and
    // would change what is reported.
    Failure failAsync(const std::function<vtr::Vantrel(vtr::Vantrel::LogInDelegatePtr)>& call) {
        auto recorder = std::make_shared<RecordingLogIn>();
        const vtr::Vantrel handle = call(recorder);
        EXPECT_TRUE(handle);
        EXPECT_TRUE(recorder->reported.wait());
        EXPECT_EQ(recorder->successes.load(), 0);
        EXPECT_EQ(recorder->errors.load(), 1);
        // The recorder's fields are written by the report, possibly on another thread, so they are
        // read under its mutex.
        std::lock_guard<std::mutex> lock(recorder->mutex);
        const std::string context = printed(recorder->context);
        return {context, context + printed(recorder->error)};
    }

    // Creation hands back no session to keep, just the id, which is 0 because the answer is not in
    // when the call returns. The failure therefore comes from the recorder alone.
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

    // Works for a session handle and for an optional id alike, since both test false on failure.
    // The error object must test true afterwards, which shows that the call filled it in.
    template <typename ErrorInfo, typename Call>
    static Failure failReturning(Call&& call) {
        ErrorInfo error;
        EXPECT_FALSE(call(error));
        EXPECT_TRUE(error);
        return {error.context, printed(error)};
    }

    // Catches just the named exception type; another type escapes and fails the test by itself.
    template <typename Exception, typename Call>
    static Failure failThrowing(Call&& call) {
        try {
            call();
        } catch (const Exception& e) {
            const std::string what = e.what();
            // Cuts the context, closing brace included, from the front of the message: in
            // "{report='x', fnName=f} errorCode=400" the brace is at index 21, so 22 characters
            // are kept. If the marker is missing, npos + 1 wraps to 0 and the context is empty,
            // which fails the caller's comparison.
            return {what.substr(0, what.find("} errorCode=") + 1), what};
        }
        // Records the failure without leaving the helper, so the remaining rows of the table still
        // run.
        ADD_FAILURE() << "nothing thrown";
        return {};
    }
};

// Each row pairs one overload with the signature and the sentence its failure must carry. A call
// that resolves to a different overload, or an overload that reports through another one, shows up
// as a wrong signature.
TEST_F(VantrelLogInTest, FailuresNameTheOverloadAndTheArgumentsButNeverThePassword) {
    using V = vtr::Vantrel;
    using LogInError = V::LogInError;
    using LogInException = vtr::delegate::LogInDelegate::Exception;
    using AccountError = V::CreateAccountError;
    using AccountException = vtr::delegate::CreateAccountDelegate::Exception;
    const std::string u = kUser, t = kTenant, p = kWrongPassword, host = service().address();
    // A `const char*` of its own is needed to reach that overload, as the `std::string` beside it
    // selects a different one. It points into `host`, which must stay unchanged while the rows
    // run.
    const char* const hostText = host.c_str();
    // Only the client and the host vary between the log-in forms. The edge node flag prints as 0
    // in each of them, including the forms that have no such parameter.
    auto logInText = [&](const std::string& client, const std::string& h) {
        return "Failed to login as username=\"ann\", tenant=\"acme\", client=\"" + client +
               "\", useEdgeNodes=\"0\", host=\"" + h + "\"";
    };
    // The three-string form fills in "linux" as its client. The forms with a client, with or
    // without `false` after it, share one sentence, and the host forms add the service's address.
    const std::string set1 = logInText("linux", ""), set23 = logInText("cli", ""),
                      set4 = logInText("cli", host);
    // The user name is taken, so each creation fails.
    const std::string created =
        "Failed to create an account username=\"ann\", tenant=\"acme\", and client=\"cli\"";
    // Covers three overloads with one body: no further argument selects the throwing form, a
    // delegate the asynchronous one, and an error object the one that returns an optional.
    auto create = [&](auto&&... last) {
        return V::createAccount(u, p, "ann@example.org", "Ann", "Lee", t, "cli",
                                std::forward<decltype(last)>(last)...);
    };

    // The calls have different types, so each is wrapped in a function that yields a `Failure`.
    // Nothing is sent until the loop below invokes it.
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
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, const char*, vtr::Vantrel::LogInDelegatePtr)",
         set4,
         [&] { return failAsync([&](auto d) { return V::logIn(u, p, t, "cli", hostText, d); }); }},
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
         "const string&, const char*)",
         set4,
         [&] { return failThrowing<LogInException>([&] { V::logIn(u, p, t, "cli", hostText); }); }},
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
        {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
         "const string&, const char*, vtr::Vantrel::LogInError&)",
         set4,
         [&] {
             return failReturning<LogInError>(
                 [&](auto& e) { return V::logIn(u, p, t, "cli", hostText, e); });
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
        // Runs the call inside the trace, so that failures noted within the helpers name the
        // overload too.
        const Failure failure = c.fail();
        // The whole text is compared, so an argument missing from the sentence fails as well as a
        // wrong signature.
        EXPECT_EQ(failure.context, contextText(c.sentence, c.signature));
        EXPECT_EQ(failure.everything.find(kWrongPassword), std::string::npos);
    }
}

// The client is checked in two places, on the account and in the request that was sent, since
// either could be right without the other.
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
        // Forgets the previous row's requests, so that the log-in element examined below belongs
        // to this row.
        service().clearLog();
        vtr::Vantrel session = c.logIn();
        ASSERT_TRUE(session);
        EXPECT_EQ(session.account().userId(), userId());
        EXPECT_EQ(session.account().client(), c.client);
        EXPECT_NE(sentElement("login").find(std::string("<client>") + c.client + "</client>"),
                  std::string::npos);
    }
}

// The same user and password exist on both services, so a log-in sent to the wrong one would
// succeed as well. The request counts are what prove which service was asked.
TEST_F(VantrelLogInTest, TheFourthSetLogsInAgainstItsHost) {
    vt::testing::LocalService other(vt::testing::uniqueLoopbackAddress(1));
    auto otherModel = vt::testing::StorageModel::attach(other);
    otherModel->addTenant(kTenant);
    const auto otherId = otherModel->addUser(kTenant, kUser, kPassword);

    // The address is passed as a `std::string` to select the string overload; the literal form has
    // a case of its own.
    vtr::Vantrel session =
        vtr::Vantrel::logIn(kUser, kPassword, kTenant, "linux", std::string(other.address()));
    EXPECT_EQ(session.account().userId(), otherId);
    EXPECT_EQ(other.requestCount(RequestMatch::soap("login")), 1u);
    EXPECT_EQ(service().requestCount(RequestMatch::soap("login")), 0u);
}

// A string literal is a host: the log-in goes there and nobody on the local network is asked
// for a node. Inside a network of its own, so that a fixed address is this case's alone and a
// multicast query would reach the responder.
TEST(VantrelEdgeNodeTest, AStringLiteralHostIsLoggedInToWithoutLookingForANode) {
    if (vt::testing::rerunInFreshProcess()) return;
    vt::testing::runInPrivateNetwork(vt::testing::PrivateLinks::vethPair, [] {
        // Listening before the log-in starts, so that a query sent at any point during it would be
        // recorded.
        vt::testing::MdnsResponder responder({});
        vt::testing::LocalService service("127.0.0.1");
        auto model = vt::testing::StorageModel::attach(service);
        model->addTenant("acme");
        const auto id = model->addUser("acme", "ann", "secret");

        // In C++ a literal converts to `bool` in preference to `std::string`. Without the `const
        // char*` overload this address would become `true` and mean a search for a node instead of
        // a host.
        vtr::Vantrel session = vtr::Vantrel::logIn("ann", "secret", "acme", "linux", "127.0.0.1");
        EXPECT_EQ(session.account().userId(), id);
        EXPECT_EQ(service.requestCount(RequestMatch::soap("login")), 1u);
        // The log-in has returned by now, so a search that was part of it would already have been
        // sent.
        EXPECT_TRUE(responder.queries().empty());
    });
}

// Looking for a local node finds none inside a network of its own, so the log-in goes to the
// host the process already uses.
TEST(VantrelEdgeNodeTest, NoNodeFoundLogsInAgainstTheDefaultHost) {
    if (vt::testing::rerunInFreshProcess()) return;
    vt::testing::runInPrivateNetwork(vt::testing::PrivateLinks::loopbackOnly, [] {
        vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
        auto model = vt::testing::StorageModel::attach(service);
        model->addTenant("acme");
        const auto id = model->addUser("acme", "ann", "secret");
        // The factory is one instance for the whole process, so the host set here would carry over
        // to other cases if they shared this process.
        ConnectionFactory::getInstance().setHost(service.address());

        // `true` asks for a node and no host is given. With nothing but a loopback link there is
        // no node to find, and the single log-in must arrive at the host set above.
        vtr::Vantrel session = vtr::Vantrel::logIn("ann", "secret", "acme", "linux", true);
        EXPECT_EQ(session.account().userId(), id);
        EXPECT_EQ(service.requestCount(RequestMatch::soap("login")), 1u);
    });
}

// The inner scope destroys the handle and the error before the captured output is read, so
// anything printed while the session is torn down is part of what is searched.
TEST_F(VantrelLogInTest, AFailedWaitingLogInEndsItsSessionAndReturnsAnEmptyHandle) {
    ::testing::internal::CaptureStdout();
    {
        vtr::Vantrel::LogInError error;
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kWrongPassword, kTenant, error);
        EXPECT_FALSE(session);
        ASSERT_TRUE(error);
        // The end of the signature is enough to show that the failure names the overload taking an
        // error reference.
        EXPECT_NE(error.context.find("vtr::Vantrel::LogInError&)}"), std::string::npos);
        EXPECT_NE(error.error.errorCode, 0u);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("terminate() has not been called"), std::string::npos) << out;
}

TEST_F(VantrelLogInTest, TheReturnedHandleWorksBeforeTheAnswerAndKeepsItsOwnListeners) {
    // Held before the log-in is sent, otherwise the answer could arrive before the provisional
    // state is looked at.
    auto held = service().hold(RequestMatch::soap("login"));
    auto recorder = std::make_shared<RecordingLogIn>();
    vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant, recorder);
    ASSERT_TRUE(session);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // Still one report to come, so everything read until the release describes a session without
    // an answer.
    EXPECT_EQ(recorder->reported.remaining(), 1u);
    // This listener takes id 1 on the caller's handle; the ids further down are compared with it.
    EXPECT_EQ(session.addListener(std::make_shared<RecordingListener>()), 1u);

    // Before the answer: the provisional root, no ids, no databases.
    const vtr::Account account = session.account();
    // Kept across the answer on purpose: the same handle is read again later to show that its item
    // is updated in place.
    const vtr::Container root = account.rootContainer();
    EXPECT_EQ(account.userId(), 0u);
    EXPECT_TRUE(account.databases().empty());
    EXPECT_EQ(root.name(), "rootContainer");
    EXPECT_FALSE(root.idLoaded());
    // An id exists even before the real one is loaded. It is remembered to prove that the answer
    // replaces it.
    const std::uint64_t temporaryId = root.id();

    // From here the answer may arrive at any moment, so nothing more is checked until the recorder
    // has reported.
    held->release();
    ASSERT_TRUE(recorder->reported.wait());
    EXPECT_EQ(recorder->successes.load(), 1);
    // Held to the end of the test, because `delivered` refers to the handle stored inside the
    // recorder.
    std::lock_guard<std::mutex> lock(recorder->mutex);
    const vtr::Vantrel& delivered = recorder->session;
    ASSERT_TRUE(delivered);
    // Both handles stand on the same internal session, yet each counts its listeners separately:
    // the delivered one gives out 1 although the caller's handle has already used it, and the
    // caller's then goes on to 2.
    EXPECT_EQ(&delivered.getVtnPeer(), &session.getVtnPeer());
    // `delivered` is a const reference and `addListener` changes the handle, hence the cast; the
    // recorder's own member is not const.
    EXPECT_EQ(const_cast<vtr::Vantrel&>(delivered).addListener(
                  std::make_shared<RecordingListener>()),
              1u);
    EXPECT_EQ(session.addListener(std::make_shared<RecordingListener>()), 2u);

    // After it: the same root now carries its real id; the account and databases are filled.
    EXPECT_TRUE(root.idLoaded());
    EXPECT_NE(root.id(), temporaryId);
    // The root is one internal item before and after the answer, which is why handles taken early
    // see the new id.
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
        // A database reaches its container by two ways, and both must lead to the same id.
        EXPECT_EQ(database.rootContainer().id(), database.containerId());
    }
    // The names come out in sorted order, each followed by a space, so the one string checks which
    // databases exist and that there are no others.
    EXPECT_EQ(keys, "home incoming library outgoing tenant ");
    EXPECT_EQ(databases.at("home").containerId(), homeId());
    // Asking again yields a handle on the same internal database, not on a copy.
    EXPECT_EQ(&account.databases().at("home").getVtnPeer(), &databases.at("home").getVtnPeer());
    session.terminate();
}

// The sessions made for the creations belong to the library, which ends them: an application
// that creates accounts sees nothing on its standard output.
TEST_F(VantrelLogInTest, CreatingAnAccountReturnsZeroUntilTheAnswerThenTheIdAndPrintsNothing) {
    ::testing::internal::CaptureStdout();
    // Holding the answer separates the returned value from the reported one: the call must come
    // back with 0 while the id is still unknown.
    auto held = service().hold(RequestMatch::soap("createUser"));
    auto recorder = std::make_shared<RecordingCreateAccount>();
    EXPECT_EQ(vtr::Vantrel::createAccount("bob", "pw", "bob@example.org", "Bob", "Ray", kTenant,
                                          "linux", recorder),
              0u);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // No report yet, so the recorder cannot have been told an id before the service answered.
    EXPECT_EQ(recorder->reported.remaining(), 1u);
    held->release();
    ASSERT_TRUE(recorder->reported.wait());
    ASSERT_EQ(recorder->successes.load(), 1);
    ASSERT_TRUE(model().user("bob"));
    EXPECT_EQ(recorder->userId.load(), model().user("bob")->id);

    // The waiting forms block until the answer is in, so no hold may be in force here. They return
    // the id directly, either as a plain value or inside an optional.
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
    // Compared with empty text, so a single line printed by any of the three creations fails the
    // case.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Emptiness has two sources, the explicit tag and a null internal pointer, and both test false.
// Using such a handle throws a logic error instead of reaching through the null pointer.
TEST(VantrelHandleTest, EmptySessionRefusesUse) {
    vtr::Vantrel none{vtr::DefaultCtor{}};
    EXPECT_FALSE(none);
    EXPECT_FALSE(vtr::Vantrel(std::shared_ptr<VTN::Vantrel>{}));
    EXPECT_THROW(none.account(), std::logic_error);
    EXPECT_THROW(none.version(), std::logic_error);
    EXPECT_THROW(none.addListener(std::make_shared<RecordingListener>()), std::logic_error);
}

class VantrelSessionTest : public PublicSessionTest {};

// The counter belongs to the shared implementation, so a copy continues it: 1 through the session,
// 2 through the copy, then 3, although 1 has been freed in between.
TEST_F(VantrelSessionTest, ListenerIdsCountUpPerImplementationAndAreNeverReused) {
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(session().addListener(listener), 1u);
    vtr::Vantrel copy = session();
    EXPECT_EQ(copy.addListener(listener), 2u);
    session().removeListener(1);
    // Removing an id twice, or one that was not given out, has no effect and throws nothing.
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
    // A cast to the wrong kind gives an empty handle, not an exception.
    EXPECT_FALSE(vtr::Vantrel::castObject(root));
    EXPECT_TRUE(session().groupManager());
    EXPECT_TRUE(session().shareManager());
    EXPECT_TRUE(session().publishManager());
    EXPECT_TRUE(session().subscribeManager());
    // The public manager is a view of the one the session owns, hence the comparison of addresses.
    EXPECT_EQ(&session().shareManager().getVtnPeer(), session().getVtnPeer().shareManager());

    const std::uint64_t rootId = root.id();
    EXPECT_TRUE(session().clearCache());
    // Clearing the cache must not cut off handles taken earlier: the old handle and a newly
    // fetched one report the same root id.
    EXPECT_EQ(root.id(), rootId);
    EXPECT_EQ(session().account().rootContainer().id(), rootId);
}

}  // namespace

namespace {

// Blocks until the request handler has no work left. Cases call it before they assert that
// something was reported once, because a late second report could otherwise arrive after the
// check.
void drainRequests() {
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
}

// A request still out when the last session handle goes is answered once, with the session's
// end, and its late answer is dropped.
TEST_F(VantrelSessionTest, DroppingTheLastHandleEndsAPendingRequestOnce) {
    auto held = service().hold(
        RequestMatch::rest("GET", "/v1/folders/" + std::to_string(homeId()) + "/"));
    auto query = std::make_shared<AwaitedQueryEvents>();
    // Queries through the internal session, so the pending request is not tied to a further public
    // handle.
    session().getVtnPeer().query(homeId(), query);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    // Assigning an empty handle drops the last reference and so ends the session while the request
    // is still held.
    session() = vtr::Vantrel(vtr::DefaultCtor{});
    // Nothing has been released yet, so this report can only come from the end of the session and
    // not from the service's answer.
    ASSERT_TRUE(query->waitFor(1));
    held->release();
    drainRequests();
    // The log must have exactly one entry, even though the real answer was let through and
    // processed after it.
    EXPECT_EQ(query->log.only(), "onLoadError(400,\"Client Error\",\"Session has ended\")");
}

// Stands in for a container's creation adapter: the internal answer becomes the one report of
// a public creation delegate.
class CreateContainerAdapter : public VTN::ItemEventProtocol {
public:
    explicit CreateContainerAdapter(std::shared_ptr<vtr::delegate::CreateContainerDelegate> d)
        : core_(std::move(d), vtr::util::Context(vtr::util::Context::Writer(), "create")) {}
    // The internal container is wrapped in a public handle before it is passed on, so the delegate
    // sees public types alone.
    void onContainerAdded(std::shared_ptr<VTN::Container> container) override {
        core_.succeed(vtr::Container(std::move(container)));
    }
    // The item and the number after it are not passed on; the delegate gets the code, the reason
    // and the message.
    void onItemError(std::shared_ptr<VTN::Item>, std::int32_t, std::uint32_t code,
                     std::string reason, std::string message) override {
        core_.fail(vtr::delegate::Error(code, std::move(reason), std::move(message)));
    }

private:
    // Holds the delegate and the context; success and failure both go through it.
    vtr::detail::AdapterCore<vtr::delegate::CreateContainerDelegate> core_;
};

// A caller waiting in a synchronous call is released when the session ends under it.
TEST_F(VantrelSessionTest, DroppingTheLastHandleReleasesAWaitingCall) {
    auto held = service().hold(RequestMatch::soap("newFolder"));
    // Fetched before the thread starts and held as a shared pointer, so the container outlives the
    // session handle and the thread never touches `session()` while this one replaces it.
    const std::shared_ptr<VTN::Container> root =
        session().account().rootContainer().getVtnPeerPtr();
    vtr::delegate::CreateContainerDelegate::ErrorInfo error;
    // Lets this thread wait for the call with a time limit, which joining the thread could not do.
    std::promise<bool> created;
    std::future<bool> returned = created.get_future();
    std::thread caller([&] {
        // Blocks the thread until the adapter reports. `error` is written over there and read here
        // only after the join.
        const auto result =
            vtr::detail::runSync<vtr::delegate::CreateContainerDelegate>(&error, [&](auto waiting) {
                root->create("new", std::make_shared<CreateContainerAdapter>(std::move(waiting)));
            });
        created.set_value(static_cast<bool>(result));
    });
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    session() = vtr::Vantrel(vtr::DefaultCtor{});
    // Measured while the request is still held: if the future is ready now, it was the end of the
    // session that released the caller.
    const bool answered = returned.wait_for(Latch::kGenerousTimeout) == std::future_status::ready;
    // Released whether or not the call came back, so that a caller still waiting for the answer
    // can finish and the join does not hang.
    held->release();
    caller.join();
    // Asserted after the join, because leaving the test with a joinable thread would terminate the
    // process.
    ASSERT_TRUE(answered);
    EXPECT_FALSE(returned.get());
    EXPECT_EQ(printed(error.error),
              "errorCode=400, reason=\"Client Error\", message=\"Session has ended\"");
}

// The cache is replaced while a load for it is out: the load reports once, into a cache that
// is still alive; handles taken before stay readable and the root is cached again.
TEST_F(VantrelSessionTest, ClearingTheCacheWhileALoadIsOut) {
    // One document in the listing, so the load has something to put into the cache that was
    // replaced under it.
    model().addDocument(homeId(), vt::testing::StorageModel::NewDocument{"a.txt"});
    vtr::Container root = session().account().rootContainer();
    const std::uint64_t rootId = root.id();
    auto held = service().hold(
        RequestMatch::rest("GET", "/v1/folders/" + std::to_string(homeId()) + "/"));
    auto query = std::make_shared<AwaitedQueryEvents>();
    session().getVtnPeer().query(homeId(), query);
    // The load must have reached the service before the cache is cleared; otherwise it would
    // simply start with the new cache.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    EXPECT_TRUE(session().clearCache());
    held->release();
    ASSERT_TRUE(query->waitFor(1));
    // A second report would have to come from work still queued, so that work is finished before
    // the log is read.
    drainRequests();
    EXPECT_EQ(query->log.only(), "onQueryLoaded(1,1)");
    // The loaded items are read through public handles, which shows that they are usable although
    // the cache they were requested under has been replaced.
    for (const auto& item : query->lastResult()->getItemsSnapshot()) {
        EXPECT_EQ(vtr::Item(item).name(), "a.txt");
    }
    EXPECT_EQ(root.id(), rootId);
    EXPECT_EQ(session().account().rootContainer().id(), rootId);

    // A cleared cache holds no listing: the same query loads again.
    EXPECT_TRUE(session().clearCache());
    auto again = std::make_shared<AwaitedQueryEvents>();
    // Counted after the clearing and just before the query, so the increase checked below belongs
    // to that query. An answer from the cache would leave the number unchanged.
    const std::size_t loads = service().requestCount();
    session().getVtnPeer().query(homeId(), again);
    ASSERT_TRUE(again->waitFor(1));
    EXPECT_EQ(again->log.only(), "onQueryLoaded(1,1)");
    EXPECT_GT(service().requestCount(), loads);
}

}  // namespace

namespace {

// The session's listeners as the hub calls them for a pushed change: on a copy of its list.
class VantrelListenerTest : public VantrelSessionTest {
protected:
    // A cast to a reference throws if the session is of another type, so a mismatch fails loudly
    // instead of giving a null pointer.
    VTN::VantrelInternal& hub() {
        return dynamic_cast<VTN::VantrelInternal&>(session().getVtnPeer());
    }
    // `Arg` is deduced from the event and from the argument, and the two must agree exactly. A
    // pointer to an internal subclass therefore has to be stored as its base pointer type first.
    template <class Arg>
    void deliver(void (VTN::ItemEventProtocol::*event)(Arg), const Arg& argument) {
        hub().listeners().applyForEachListener(event, argument);
    }
    // Removals carry two arguments and do not fit `deliver`, so its behaviour is repeated by hand:
    // the list is copied under the lock and called without it. A listener may then change the
    // registrations without disturbing the loop.
    void deliverRemoval(bool object, std::uint64_t id, const std::string& name) {
        std::vector<std::shared_ptr<VTN::ItemEventProtocol>> copy;
        {
            NIMB::MutexLock lock(hub().listeners().mutex);
            copy = hub().listeners().delegates;
        }
        for (const auto& listener : copy) {
            object ? listener->onObjectRemoved(id, name) : listener->onContainerRemoved(id, name);
        }
    }
};

TEST_F(VantrelListenerTest, EachChangeReachesItsListenerOperationAsAPublicHandle) {
    auto listener = std::make_shared<RecordingListener>();
    session().addListener(listener);
    auto object = std::make_shared<VTN::ObjectInternal>(nullptr);
    object->name("a.txt");
    auto container = std::make_shared<VTN::ContainerInternal>(nullptr);
    container->name("docs");
    // Typed as the base pointers that the events take; see `deliver`.
    const std::shared_ptr<VTN::Object> o = object;
    const std::shared_ptr<VTN::Container> c = container;
    using P = VTN::ItemEventProtocol;

    deliver(&P::onObjectAdded, o);
    deliver(&P::onObjectMoved, o);
    deliver(&P::onObjectRenamed, o);
    deliverRemoval(true, 7, "a.txt");
    deliver(&P::onContainerAdded, c);
    deliver(&P::onContainerMoved, c);
    deliver(&P::onContainerRenamed, c);
    deliverRemoval(false, 8, "docs");
    // Changes that are not about items coming, going or being renamed reach nobody.
    deliver(&P::onMetadataAdded, o);
    deliver(&P::onObjectUpdated, o);
    deliver(&P::onStreamsLoaded, o);
    deliver(&P::onContainerRestored, c);

    const std::vector<std::string> expected = {
        "objectAdded a.txt",    "objectMoved a.txt",    "objectRenamed a.txt",
        "objectRemoved 7 a.txt", "containerAdded docs", "containerMoved docs",
        "containerRenamed docs", "containerRemoved 8 docs"};
    // The full list is compared in order, so a report from one of the last four events would show
    // up as an extra entry.
    EXPECT_EQ(listener->events(), expected);
}

// A listener that throws does not stop the delivery to the others.
class ThrowingListener : public vtr::delegate::VantrelListenerDelegate {
public:
    // Throws for this event alone; it is the one that the case below delivers.
    void onRemoteObjectRenamed(vtr::Object&&) override { throw std::runtime_error("no"); }
};

// Removes a registration during its first change.
class RemovingListener : public RecordingListener {
public:
    // A pointer: a listener holding a handle of its session would keep the session alive.
    RemovingListener(vtr::Vantrel* session, std::uint64_t id) : session_(session), id_(id) {}
    // Records first, then removes. It runs again for the second change, where the id is already
    // gone and the removal does nothing.
    void onRemoteObjectRenamed(vtr::Object&& object) override {
        RecordingListener::onRemoteObjectRenamed(std::move(object));
        session_->removeListener(id_);
    }

private:
    // Not owned; the handle must outlive the delivery of changes.
    vtr::Vantrel* session_;
    std::uint64_t id_;
};

// Ids are given out in order: 1 to the throwing listener, 2 to `twice`, 3 to the removing one and
// 4 to the second registration of `twice`. With `first` equal to 2, `first + 2` names that last
// registration before it exists.
TEST_F(VantrelListenerTest, TwiceRegisteredHearsTwiceAndARemovalCountsFromTheNextChange) {
    auto twice = std::make_shared<RecordingListener>();
    session().addListener(std::make_shared<ThrowingListener>());
    const std::uint64_t first = session().addListener(twice);
    // Registered before the second registration of `twice`, it removes that one while the
    // first change is being delivered.
    session().addListener(std::make_shared<RemovingListener>(&session(), first + 2));
    // Confirms the prediction that the removing listener was built on; if it were wrong, the count
    // of events below would mean nothing.
    EXPECT_EQ(session().addListener(twice), first + 2);

    auto object = std::make_shared<VTN::ObjectInternal>(nullptr);
    object->name("a.txt");
    const std::shared_ptr<VTN::Object> o = object;
    ::testing::internal::CaptureStderr();
    // The first change goes to a copied list, so `twice` hears it through both registrations
    // although the second is removed midway. The next change reaches it once, which makes three
    // events.
    deliver(&VTN::ItemEventProtocol::onObjectRenamed, o);
    deliver(&VTN::ItemEventProtocol::onObjectRenamed, o);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(twice->events(),
              std::vector<std::string>({"objectRenamed a.txt", "objectRenamed a.txt",
                                        "objectRenamed a.txt"}));
    // The exception is not lost: it is noted on standard error with the name of the function that
    // registered the listener.
    EXPECT_NE(errors.find("vtr::Vantrel::addListener"), std::string::npos) << errors;
}

}  // namespace

namespace {

using vt::testing::PushMessages;

// Keeps the first object and container it hears of, besides recording every change.
class KeepingListener : public RecordingListener {
public:
    // The handle is kept before the change is recorded, for two reasons: recording moves the
    // argument away, and it wakes a waiting test that then expects to find the handle.
    void onRemoteObjectAdded(vtr::Object&& object) override {
        keep(object, this->object);
        RecordingListener::onRemoteObjectAdded(std::move(object));
    }
    void onRemoteContainerAdded(vtr::Container&& container) override {
        keep(container, this->container);
        RecordingListener::onRemoteContainerAdded(std::move(container));
    }

    std::mutex handlesMutex;  // guards the two handles
    // Handles have no plain default constructor in use here, so both start from the empty tag and
    // test false until something is heard.
    vtr::Object object{vtr::DefaultCtor{}};
    vtr::Container container{vtr::DefaultCtor{}};

private:
    template <typename Handle>
    void keep(const Handle& heard, Handle& kept) {
        std::lock_guard<std::mutex> lock(handlesMutex);
        // Later additions leave the first handle in place, so a test can push more documents
        // without losing the one it holds.
        if (!kept) kept = heard;
    }
};

// A public handle over a session whose push port is polled: a test hands it pushed changes
// with `push`.
class VantrelPushedTest : public PushedChangesTest {
protected:
    void SetUp() override {
        PushedChangesTest::SetUp();
        // The session listens on a port per drive (its own and its tenant group's); changes
        // go through the first alone, so each reaches the listeners once and in order.
        ASSERT_TRUE(ports().waitForPolls(kPort, 1, Latch::kGenerousTimeout));
        // Qualified because the `session` below hides the base's: this takes the internal session
        // and wraps it in a public handle.
        publicSession_ = vtr::Vantrel(PushedChangesTest::session());
    }
    void TearDown() override {
        // The public handle is let go before the base takes its own parts down, so it does not
        // hold on to the session during that.
        publicSession_ = vtr::Vantrel(vtr::DefaultCtor{});
        PushedChangesTest::TearDown();
    }

    vtr::Vantrel& session() { return publicSession_; }
    void push(const std::vector<std::string>& messages) { ports().push(kPort, messages); }

private:
    static constexpr std::uint64_t kPort = 1;
    vtr::Vantrel publicSession_{vtr::DefaultCtor{}};
};

TEST_F(VantrelPushedTest, APushedRemovalReachesListenersOnlyForACachedDocument) {
    auto listener = std::make_shared<RecordingListener>();
    session().addListener(listener);
    // Document 999 was never added, so its removal must go unheard. It is pushed ahead of the
    // addition of 501, so once that addition is heard the removal has been dealt with.
    push({PushMessages::documentChange("removeEntry", false, "", 999, homeId(), "ghost.txt"),
          PushMessages::documentChange("addEntry", false, "", 501, homeId(), "a.txt")});
    ASSERT_TRUE(listener->waitForEvents(1));
    // The pushed name differs from the cached one, which shows that listeners are told the name in
    // the message.
    push({PushMessages::documentChange("removeEntry", false, "", 501, homeId(), "as pushed")});
    ASSERT_TRUE(listener->waitForEvents(2));
    EXPECT_EQ(listener->events(),
              std::vector<std::string>({"objectAdded a.txt", "objectRemoved 501 as pushed"}));
}

// The session listens on two drives (its own and its tenant group's) but hears each change of
// either once.
TEST_F(VantrelPushedTest, AChangeIsHeardOnceWhateverTheNumberOfDrivesListenedTo) {
    auto listener = std::make_shared<RecordingListener>();
    session().addListener(listener);
    // The last document serves as an end mark: if an earlier change were delivered twice, the
    // repeat would stand before it or take one of the three places.
    push({PushMessages::documentChange("addEntry", false, "", 501, homeId(), "a.txt"),
          PushMessages::documentChange("replaceEntry", false, "theirs", 501, homeId(), "b.txt"),
          PushMessages::documentChange("addEntry", false, "", 502, homeId(), "last.txt")});
    ASSERT_TRUE(listener->waitForEvents(3));
    EXPECT_EQ(listener->events(),
              std::vector<std::string>({"objectAdded a.txt", "objectRenamed b.txt",
                                        "objectAdded last.txt"}));
}

// Handles are read on the caller's thread while pushed renames and moves change their items on
// the listener thread.
TEST_F(VantrelPushedTest, HandlesReadWhilePushedChangesApply) {
    constexpr std::uint64_t kDocument = 501, kFolder = 601;
    constexpr int kRounds = 40;
    auto listener = std::make_shared<KeepingListener>();
    session().addListener(listener);
    push({PushMessages::folderChange("addFolder", false, "", kFolder, homeId(), "docs"),
          PushMessages::documentChange("addEntry", false, "", kDocument, homeId(), "a.txt")});
    // Both additions must be recorded before the handles are fetched, as the listener fills them
    // in one by one.
    ASSERT_TRUE(listener->waitForEvents(2));
    vtr::Object object{vtr::DefaultCtor{}};
    vtr::Container container{vtr::DefaultCtor{}};
    {
        // Copies are taken under the lock so that the reader thread works on handles the listener
        // does not touch. They still refer to the same items that the pushed changes alter.
        std::lock_guard<std::mutex> lock(listener->handlesMutex);
        object = listener->object;
        container = listener->container;
    }
    ASSERT_TRUE(object);
    ASSERT_TRUE(container);

    std::atomic<bool> stop{false};
    // Plain, not atomic: the reader alone changes it while running, and this thread looks at it
    // after the join.
    std::size_t reads = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            reads += object.name().size() + container.name().size();
            reads += object.id() + object.parentId() + object.oldParentId() + container.id();
            reads += vtr::Item(object).type() == vtr::ItemType::Object ? 1 : 0;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        const std::string n = std::to_string(round);
        // Three changes a round: a new folder name, a new document name and a move. Even rounds
        // move the document into the folder and odd ones back home, so each move really changes
        // its parent.
        push({PushMessages::folderChange("replaceFolder", false, "", kFolder, homeId(), "docs" + n),
              PushMessages::documentChange("replaceEntry", false, "theirs", kDocument, homeId(),
                                           "a" + n + ".txt"),
              PushMessages::documentChange("addEntry", true, "",  kDocument,
                                           round % 2 == 0 ? kFolder : homeId(), "a" + n + ".txt")});
    }
    // Two additions and 3 changes in each of 40 rounds make 122 events.
    const bool heard = listener->waitForEvents(2 + 3 * kRounds);
    // The reader is stopped and joined before anything is asserted, because an early return with
    // the thread still running would terminate the process.
    stop = true;
    reader.join();
    ASSERT_TRUE(heard) << listener->events().size();
    const std::string last = std::to_string(kRounds - 1);
    EXPECT_EQ(container.name(), "docs" + last);
    EXPECT_EQ(object.name(), "a" + last + ".txt");
    // The last round is 39, which is odd, so the document ends up at home.
    EXPECT_EQ(object.parentId(), homeId());
    EXPECT_NE(reads, 0u);
}

// The cache is replaced while a load for it is out and a pushed change arrives: the load
// reports once, handles taken before stay readable, the root is cached again.
TEST_F(VantrelPushedTest, ClearingTheCacheWhileALoadIsOutAndAChangeIsPushed) {
    model().addDocument(homeId(), vt::testing::StorageModel::NewDocument{"b.txt"});
    auto listener = std::make_shared<KeepingListener>();
    session().addListener(listener);
    // Pushed before the clearing, so the listener keeps a handle on an item from the cache that is
    // about to be replaced.
    push({PushMessages::documentChange("addEntry", false, "", 501, homeId(), "a.txt")});
    ASSERT_TRUE(listener->waitForEvents(1));
    vtr::Container root = session().account().rootContainer();
    const std::uint64_t rootId = root.id();

    auto held = service().hold(
        RequestMatch::rest("GET", "/v1/folders/" + std::to_string(homeId()) + "/"));
    auto query = std::make_shared<AwaitedQueryEvents>();
    session().getVtnPeer().query(homeId(), query);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_TRUE(session().clearCache());
    // Arrives after the clearing and before the load is answered, so it is applied while the
    // replaced cache still has a load outstanding.
    push({PushMessages::documentChange("addEntry", false, "", 502, homeId(), "c.txt")});
    // Waited for before the release, which fixes the order: the pushed change first, then the
    // answer to the load.
    ASSERT_TRUE(listener->waitForEvents(2));
    held->release();
    ASSERT_TRUE(query->waitFor(1));
    drainRequests();

    EXPECT_EQ(query->log.size(), 1u);
    // Just the kind of report is checked, not the numbers in it, unlike the case without a pushed
    // change.
    EXPECT_EQ(query->log.only().rfind("onQueryLoaded(", 0), 0u) << query->log.only();
    std::lock_guard<std::mutex> lock(listener->handlesMutex);
    // Still the first document: the listener kept it when c.txt came, and clearing the cache left
    // its name readable.
    EXPECT_EQ(listener->object.name(), "a.txt");
    EXPECT_EQ(root.id(), rootId);
    EXPECT_EQ(session().account().rootContainer().id(), rootId);
    EXPECT_EQ(listener->events(),
              std::vector<std::string>({"objectAdded a.txt", "objectAdded c.txt"}));
}

}  // namespace
