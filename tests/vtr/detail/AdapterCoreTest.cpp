/*
 * Tests AdapterCore, which holds a delegate and a Context and turns the end of one operation into
 * one delegate call. The first succeed or fail is passed on, later ones are dropped, and a core
 * destroyed without a report sends an error of its own. LoggingShare writes what it hears into a
 * CallLog that outlives it, so the tests can look after core and delegate are gone. Further cases
 * cover ownership across threads, delegates that throw, and a null delegate.
 */
#include "vtr/detail/AdapterCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/CallLog.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/util/Context.h"

namespace vtr::detail {
namespace {

// The same text is expected in the context, in the message about a throwing delegate and in the
// refusal of a null one.
constexpr const char* kSignature = "void vtr::Object::share(vtr::UserId, ShareDelegatePtr)";

util::Context shareContext() {
    return util::Context([](std::ostream& out) { out << "Failed to share with 7"; }, kSignature);
}

std::string printed(const util::Context& context) {
    std::ostringstream out;
    out << context;
    return out.str();
}

// Records every report; optionally throws from it or takes the Context over.
class LoggingShare : public delegate::ShareDelegate {
public:
    explicit LoggingShare(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    void onShareSuccess(ShareId shareId) override {
        log_->add("success", shareId);
        // The call is logged before the throw, so a failing delegate still leaves its entry. This
        // one throws a standard exception and onShareError throws an int, which leads to the two
        // different messages expected on stderr.
        if (throwing) throw std::runtime_error("delegate failed");
    }
    void onShareError(delegate::Error&& error, util::Context&& context) override {
        log_->add("error", error.errorCode, error.reason, error.message, printed(context));
        if (throwing) throw 42;
    }

    bool throwing = false;

private:
    std::shared_ptr<CallLog> log_;
};

const std::string kContextText = "{report='Failed to share with 7', fnName=" +
                                 std::string(kSignature) + "}";
// Built from kContextText, so it must stay below it: namespace-scope strings in one source file
// are initialized in the order they are defined.
const std::string kUnanswered = "error(0,\"Client Error\",\"The request ended without an "
                                "answer.\",\"" + kContextText + "\")";

TEST(AdapterCoreTest, ReportsExactlyOnce) {
    using Core = AdapterCore<delegate::ShareDelegate>;
    const std::function<void(Core&)> succeed = [](Core& core) { core.succeed(ShareId{9}); };
    const std::function<void(Core&)> fail = [](Core& core) {
        core.fail(delegate::Error(404, "Not Found", "no item"));
    };
    const std::string failed = "error(404,\"Not Found\",\"no item\",\"" + kContextText + "\")";
    // Each row lists the calls made on one core, and the first call decides the outcome: success
    // then error logs success(9) alone. With an empty list, the destructor supplies the report.
    const struct Case {
        const char* name;
        std::vector<std::function<void(Core&)>> reports;
        std::string expected;
    } cases[] = {
        {"success", {succeed}, "success(9)"},
        {"error", {fail}, failed},
        {"success, then error", {succeed, fail}, "success(9)"},
        {"error, then success", {fail, succeed}, failed},
        {"two errors", {fail, fail}, failed},
        {"released without a report", {}, kUnanswered},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<CallLog>();
        {
            // The inner scope ends the core before the log is read, because the unanswered error
            // is sent on destruction. reported() has to be asked inside it, and is false for the
            // row without calls.
            Core core(std::make_shared<LoggingShare>(log), shareContext());
            for (const auto& report : c.reports) report(core);
            EXPECT_EQ(core.reported(), !c.reports.empty()) << c.name;
        }
        EXPECT_EQ(log->only(), c.expected) << c.name;
    }
}

// Every kind of error value gets the same unanswered report.
TEST(AdapterCoreTest, ReleasedWithoutReportGivesEachErrorKindTheUnansweredError) {
    // The delegates keep the printed error as text, so it can still be compared after the core
    // that delivered it has been destroyed.
    struct Query : delegate::QueryDelegate {
        void onQuerySuccess(QueryResult&&) override {}
        void onQueryError(delegate::QueryError&& error, util::Context&&) override {
            std::ostringstream out;
            out << error;
            text = out.str();
        }
        std::string text;
    };
    struct Upload : delegate::UploadDelegate {
        void onUploadSuccess(Object&&) override {}
        void onUploadError(delegate::TransferError&& error, util::Context&&) override {
            std::ostringstream out;
            out << error;
            text = out.str();
        }
        std::string text;
    };
    auto query = std::make_shared<Query>();
    auto upload = std::make_shared<Upload>();
    { AdapterCore<delegate::QueryDelegate> core(query, shareContext()); }
    { AdapterCore<delegate::UploadDelegate> core(upload, shareContext()); }
    const std::string unanswered =
        "errorCode=0, reason=\"Client Error\", message=\"The request ended without an answer.\"";
    EXPECT_EQ(query->text, unanswered);
    // A TransferError made for an unanswered request has the same three error fields, and its own
    // fields stay at their defaults.
    EXPECT_EQ(upload->text, unanswered + ", name=\"\", objectId=0, parentId=0");
}

TEST(AdapterCoreTest, CallerMayDropItsDelegatePointerAtOnce) {
    auto log = std::make_shared<CallLog>();
    auto delegate = std::make_shared<LoggingShare>(log);
    // A weak pointer watches the delegate without keeping it alive. Once the shared pointer has
    // moved into the core, the core alone decides how long the delegate lives.
    std::weak_ptr<LoggingShare> watched = delegate;
    auto core = std::make_shared<AdapterCore<delegate::ShareDelegate>>(std::move(delegate),
                                                                         shareContext());
    EXPECT_FALSE(watched.expired());

    // The thread has its own reference to the core, and mutable lets it drop that reference. The
    // join comes before the log is read, so the two threads do not touch it at the same time.
    std::thread operation([core]() mutable {
        core->succeed(ShareId{3});
        core.reset();
    });
    operation.join();
    core.reset();
    EXPECT_EQ(log->only(), "success(3)");
    EXPECT_TRUE(watched.expired());
}

TEST(AdapterCoreTest, ExceptionFromTheDelegateStopsInTheAdapter) {
    // The third row does nothing, so the throw comes from the error report sent by the core's
    // destructor. An exception that left a destructor would normally end the program, so it has to
    // be caught within the adapter.
    const struct Case {
        const char* name;
        std::function<void(AdapterCore<delegate::ShareDelegate>&)> report;
        const char* what;
    } cases[] = {
        {"success", [](auto& core) { core.succeed(ShareId{1}); }, "delegate failed"},
        {"error", [](auto& core) { core.fail(delegate::Error(500, "", "")); },
         "an exception of unknown type"},
        {"released without a report", [](auto&) {}, "an exception of unknown type"},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<CallLog>();
        auto delegate = std::make_shared<LoggingShare>(log);
        delegate->throwing = true;
        ::testing::internal::CaptureStderr();
        {
            // The core is destroyed while stderr is still captured; otherwise the message of the
            // third row would be missed.
            AdapterCore<delegate::ShareDelegate> core(delegate, shareContext());
            EXPECT_NO_THROW(c.report(core)) << c.name;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Exception thrown by the delegate of " + std::string(kSignature) + ": " +
                      c.what + "\n")
            << c.name;
        // A report whose delegate threw still counts as made: destruction must not add a second
        // entry.
        EXPECT_EQ(log->size(), 1u) << c.name;
    }
}

TEST(AdapterCoreTest, NullDelegateIsRefusedNamingTheCall) {
    try {
        // The constructor throws, so there is no core to destroy and no unanswered report is
        // attempted on the null pointer.
        AdapterCore<delegate::ShareDelegate> core(nullptr, shareContext());
        FAIL() << "a null delegate was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), std::string(kSignature) + ": the delegate is null");
    }
}

}  // namespace
}  // namespace vtr::detail
