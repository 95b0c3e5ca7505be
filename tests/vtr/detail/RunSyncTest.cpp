/*
 * Tests runSync, which makes a blocking call out of an asynchronous one: it hands a waiting
 * delegate to a start function and returns the value or the error that the delegate receives.
 * OperationThread plays the asynchronous side, running a report function on its own thread against
 * an AdapterCore that owns the waiting delegate. One test checks how success arguments become the
 * returned value for many delegate types. The other sends failures through both forms, the one
 * that fills an ErrorInfo and the one that throws.
 */
#include "vtr/detail/RunSync.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "vtr/AclMap.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/SessionDelegates.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/util/Context.h"

namespace vtr::detail {
namespace {

// Appears as fnName in the context text that the failure test expects.
constexpr const char* kRunSyncSignature = "vtr::delegate::ShareSuccess vtr::Object::share(vtr::UserId)";

util::Context runSyncContext() {
    return util::Context([](std::ostream& out) { out << "Failed to share"; }, kRunSyncSignature);
}

// Runs the synchronous form of D's operation against an asynchronous form that answers on
// an operation thread of its own through an adapter core, as the internal layer does.
template <typename D>
class OperationThread {
public:
    using Report = std::function<void(AdapterCore<D>&)>;

    // The report function decides the outcome: it may succeed, fail, or do nothing and leave the
    // answer to the core's destructor.
    explicit OperationThread(Report report) : report_(std::move(report)) {}
    // The thread reads report_ through this, so it must finish before the members go away.
    // Destroying a std::thread that is still joinable would also terminate the program. The test
    // covers objects whose thread was never started.
    ~OperationThread() {
        if (thread_.joinable()) thread_.join();
    }

    // The asynchronous form: returns at once, reports later.
    void start(std::shared_ptr<D> delegate) {
        // The delegate is moved through the closure into the core, which needs mutable. The core
        // ends with the thread function, so a report function that did nothing still leads to the
        // unanswered error. Call start once per object, since assigning to a thread that is still
        // joinable terminates the program.
        thread_ = std::thread([this, delegate = std::move(delegate)]() mutable {
            AdapterCore<D> core(std::move(delegate), runSyncContext());
            report_(core);
        });
    }

    // A null error selects the throwing form; otherwise a failure is written to *error and the
    // result is empty.
    util::Optional<typename D::Success> run(typename D::ErrorInfo* error) {
        return runSync<D>(error, [this](std::shared_ptr<D> waiting) { start(std::move(waiting)); });
    }

private:
    Report report_;
    std::thread thread_;
};

// What the throwing form returns when the operation succeeds with `args`.
template <typename D, typename... Args>
typename D::Success answeredWith(Args... args) {
    // The arguments are copied into the closure because it runs on another thread, then moved into
    // succeed, so the closure is good for one call.
    OperationThread<D> operation([args...](AdapterCore<D>& core) mutable {
        core.succeed(std::move(args)...);
    });
    // With a null error pointer a failure would throw out of run, so value() is reached only after
    // a success.
    return operation.run(nullptr).value();
}

template <typename Record>
std::string nameAndId(const Record& r) {
    return r.name + "/" + std::to_string(r.id);
}

// Each row of the delegate table whose value type is complete by now: its waiting delegate
// turns the success operation's arguments into the value of the synchronous forms.
TEST(RunSyncTest, SuccessArgumentsBecomeTheValueOfEachRow) {
    // Each row is a function, so its operation runs in the loop below, and it returns text so that
    // different value types share one column of expectations.
    const struct Case {
        const char* name;
        std::function<std::string()> value;
        const char* expected;
    } cases[] = {
        {"CreateAccount",
         [] { return std::to_string(answeredWith<delegate::CreateAccountDelegate>(UserId{42})); },
         "42"},
        {"container::Remove",
         [] {
             auto r = answeredWith<delegate::container::RemoveDelegate>(std::uint64_t{7},
                                                                         std::string("old"));
             return std::to_string(r.id) + "/" + r.name;
         },
         "7/old"},
        {"object::Remove",
         [] {
             auto r = answeredWith<delegate::object::RemoveDelegate>(std::uint64_t{8},
                                                                      std::string("doc"));
             return std::to_string(r.id) + "/" + r.name;
         },
         "8/doc"},
        {"Acl",
         [] {
             // One entry whose permissions are 3 comes back as size 1 and value 3, hence "1:3".
             AclMap acl{{7, {Permissions(3), AclScope::User}}};
             AclMap answered = answeredWith<delegate::AclDelegate>(acl);
             return std::to_string(answered.size()) + ":" +
                    std::to_string(static_cast<int>(answered.at(7).first));
         },
         "1:3"},
        {"Share",
         [] { return std::to_string(answeredWith<delegate::ShareDelegate>(ShareId{9}).shareId); },
         "9"},
        {"UnShare",
         [] {
             // A bool becomes 1 in to_string, so a valid answer with the text "gone" reads
             // "1gone".
             auto r = answeredWith<delegate::UnShareDelegate>(std::string("gone"));
             return std::to_string(r.valid) + r.text;
         },
         "1gone"},
        {"UnPublish",
         [] {
             auto r = answeredWith<delegate::UnPublishDelegate>(PublishId{4}, std::uint64_t{5});
             return std::to_string(r.publishId) + "/" + std::to_string(r.itemId);
         },
         "4/5"},
        {"UnSubscribe",
         [] {
             // The item id 0 has to arrive as 0 and must not turn the answer into a failure.
             auto r = answeredWith<delegate::UnSubscribeDelegate>(std::uint64_t{6},
                                                                   std::uint64_t{0});
             return std::to_string(r.subscribeId) + "/" + std::to_string(r.itemId);
         },
         "6/0"},
        {"group::Remove",
         [] {
             auto r = answeredWith<delegate::group::RemoveDelegate>(GroupId{3},
                                                                     std::string("team"));
             return std::to_string(r.id) + "/" + r.name;
         },
         "3/team"},
        {"Leave",
         [] {
             // Leave, like the member operations below, passes the name before the id, while the
             // remove operations pass the id first. nameAndId keeps that order in the text.
             return nameAndId(answeredWith<delegate::LeaveDelegate>(std::string("team"),
                                                                     GroupId{3}));
         },
         "team/3"},
        {"RemoveRole",
         [] { return std::to_string(answeredWith<delegate::RemoveRoleDelegate>(RoleId{5})); },
         "5"},
        {"AddRoleMember",
         [] {
             return std::to_string(answeredWith<delegate::AddRoleMemberDelegate>(MemberId{6}));
         },
         "6"},
        {"RemoveRoleMember",
         [] {
             return std::to_string(
                 answeredWith<delegate::RemoveRoleMemberDelegate>(MemberId{7}));
         },
         "7"},
        {"Kick",
         [] {
             return nameAndId(answeredWith<delegate::KickDelegate>(std::string("ann"),
                                                                    MemberId{8}));
         },
         "ann/8"},
        {"Ban",
         [] {
             return nameAndId(answeredWith<delegate::BanDelegate>(std::string("bob"),
                                                                   MemberId{9}));
         },
         "bob/9"},
        {"UnBan",
         [] {
             return nameAndId(answeredWith<delegate::UnBanDelegate>(std::string("cy"),
                                                                     MemberId{10}));
         },
         "cy/10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value(), c.expected) << c.name;
    }
}

// Failures in both synchronous forms: one reported by the service, one made on the calling
// thread before the asynchronous form returns, and an operation whose adapter was released
// without any report, which must not leave the caller waiting.
TEST(RunSyncTest, FailuresReachBothForms) {
    using Share = delegate::ShareDelegate;
    const std::string contextText =
        "{report='Failed to share', fnName=" + std::string(kRunSyncSignature) + "}";
    // Share's error texts leave out the context, which is the same for each row and is compared
    // separately.
    const struct Case {
        const char* name;
        OperationThread<Share>::Report report;
        bool onCallingThread;
        const char* error;
    } cases[] = {
        {"reported", [](auto& core) { core.fail(delegate::Error(403, "Forbidden", "no")); },
         false, "errorCode=403, reason=\"Forbidden\", message=\"no\""},
        {"refused on the calling thread",
         [](auto& core) { core.fail(delegate::Error(400, "Client Error", "root")); }, true,
         "errorCode=400, reason=\"Client Error\", message=\"root\""},
        {"never answered", [](auto&) {}, false,
         "errorCode=0, reason=\"Client Error\", message=\"The request ended without an "
         "answer.\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On the calling thread the core is built, used and destroyed before this function
        // returns, so the answer is already there when runSync gets control back. In the other
        // rows it may arrive before or after runSync starts to wait.
        auto start = [&c](OperationThread<Share>& operation, std::shared_ptr<Share> waiting) {
            if (c.onCallingThread) {
                AdapterCore<Share> core(std::move(waiting), runSyncContext());
                c.report(core);
            } else {
                operation.start(std::move(waiting));
            }
        };

        // Declared outside the call so that it outlives runSync; its destructor joins the thread
        // at the end of the iteration.
        OperationThread<Share> returning(c.report);
        Share::ErrorInfo error;
        // With an ErrorInfo supplied, a failure gives an empty result and fills the object instead
        // of throwing.
        const auto result = runSync<Share>(
            &error, [&](std::shared_ptr<Share> waiting) { start(returning, std::move(waiting)); });
        EXPECT_FALSE(result);
        // A fatal check, because the lines after it read the error's fields.
        ASSERT_TRUE(error);
        EXPECT_EQ(error.context, contextText);
        std::ostringstream printedError;
        error.printError(printedError);
        EXPECT_EQ(printedError.str(), c.error);

        // A second object is needed because the first still holds its finished but unjoined thread
        // and could not be started again.
        OperationThread<Share> throwing(c.report);
        try {
            // The same failure without an ErrorInfo must surface as Share::Exception; a normal
            // return reaches ADD_FAILURE.
            runSync<Share>(nullptr, [&](std::shared_ptr<Share> waiting) {
                start(throwing, std::move(waiting));
            });
            ADD_FAILURE() << "no exception";
        } catch (const Share::Exception& e) {
            // Both forms carry the same parts: what() is the context text, one blank and the
            // printed error, for example ending in errorCode=403, reason="Forbidden", message="no"
            // for the first row.
            EXPECT_EQ(std::string(e.what()), contextText + " " + c.error);
        }
    }
}

}  // namespace
}  // namespace vtr::detail
