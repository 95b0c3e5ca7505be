// The application's code runs inside the library's reports and may do there whatever an
// application may do. Every family of public operations, in the form with a delegate, on
// success and on failure, times what the delegate does inside its report:
// - drops the last session handle;
// - calls terminate(), then drops the last handle;
// - calls a waiting form of another family on the same targets;
// - calls a waiting form of another family on targets of their own;
// - throws.
// Each cell runs in a process of its own (the sanitizer builds run them all) and checks: the
// delegate hears exactly once, with the outcome the service gave; a waiting form called inside
// the report returns, with its own outcome; the process neither hangs nor touches freed memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LocalService.h"
#include "events/RemoteEventManager.h"
#include "support/CountingPublicDelegate.h"
#include "support/InsideReport.h"
#include "support/Latch.h"
#include "support/PublicOperationFamilies.h"
#include "support/ServerBehaviours.h"
#include "support/WaitBounds.h"
#include "vtr/Container.h"
#include "vtr/delegate/ItemDelegates.h"

namespace {

enum class Outcome { Success, Failure };
enum class Action { DropLastHandle, TerminateThenDrop, WaitSameTargets, WaitOtherTargets, Throw };

const char* nameOfReportCell(Outcome outcome) { return outcome == Outcome::Success ? "Success" : "Failure"; }

const char* nameOfReportCell(Action action) {
    switch (action) {
        case Action::DropLastHandle: return "DropsLastHandle";
        case Action::TerminateThenDrop: return "TerminatesThenDrops";
        case Action::WaitSameTargets: return "WaitsOnSameTargets";
        case Action::WaitOtherTargets: return "WaitsOnOtherTargets";
        case Action::Throw: return "Throws";
    }
    return "?";
}

struct ReportCell {
    const PublicOperationFamily* family;
    Outcome outcome;
    Action action;
};

std::string nameOfReportCell(const ReportCell& cell) {
    return std::string(cell.family->name) + "_" + nameOfReportCell(cell.outcome) + "_" + nameOfReportCell(cell.action);
}

void PrintTo(const ReportCell& cell, std::ostream* out) { *out << nameOfReportCell(cell); }

const PublicOperationFamily& familyNamed(const std::string& name) {
    for (const PublicOperationFamily& family : publicOperationFamilies()) {
        if (family.name == name) return family;
    }
    throw std::logic_error("no family " + name);
}

// The waiting form called inside the report: a creation, or for the creation itself a query.
const PublicOperationFamily& nestedFamilyOf(const PublicOperationFamily& family) {
    return familyNamed(family.name == std::string("Create") ? "Query" : "Create");
}

class PublicInsideReportTest : public PublicOperationsTest,
                               public ::testing::WithParamInterface<ReportCell> {
protected:
    void TearDown() override {
        InsideReport::disarm();
        PublicOperationsTest::TearDown();
    }
};

TEST_P(PublicInsideReportTest, TheReportEndsOnceAndWhatItDoesInsideIsSafe) {
    const PublicOperationFamily& family = *GetParam().family;
    const Action action = GetParam().action;
    OperationHandles h = handles();
    OperationHandles other = action == Action::WaitOtherTargets ? handles("2") : OperationHandles();
    ASSERT_TRUE(h.walkers);
    settle();  // the log-in's and the listings' requests are all answered

    if (GetParam().outcome == Outcome::Failure) {
        scriptBehaviour(service(), HtmlError, family.match(h));
    }

    std::promise<std::string> nested;
    std::future<std::string> nestedOutcome = nested.get_future();
    const PublicOperationFamily& nestedFamily = nestedFamilyOf(family);
    vtr::Vantrel& session = this->session();
    const auto ending = [&session, action](const std::function<void()>& dropKept) {
        return [&session, action, dropKept] {
            if (action == Action::TerminateThenDrop) session.terminate();
            session = vtr::Vantrel(vtr::DefaultCtor{});
            if (dropKept) dropKept();
        };
    };
    // The log-in's delegate form puts the session it opens into the very handle the action
    // drops, on the caller's thread: its answer is held until the handle is in place, and the
    // action then drops it together with the one the report hands over.
    const bool logIn = family.name == std::string("LogIn");
    std::shared_ptr<vt::testing::HeldRequests> logInHeld;
    switch (action) {
        case Action::DropLastHandle:
        case Action::TerminateThenDrop:
            if (logIn) {
                logInHeld = service().hold(family.match(h));
            } else {
                InsideReport::armOnce(ending({}));
            }
            break;
        case Action::WaitSameTargets:
        case Action::WaitOtherTargets: {
            OperationHandles* targets = action == Action::WaitSameTargets ? &h : &other;
            InsideReport::armOnce([&nested, &nestedFamily, targets] {
                try {
                    nested.set_value(nestedFamily.returning(*targets));
                } catch (const std::exception& e) {
                    nested.set_value(std::string("an exception: ") + e.what());
                }
            });
            break;
        }
        case Action::Throw:
            InsideReport::armOnce([] { throw std::runtime_error("the application failed"); });
            break;
    }

    const DelegateReports reports = family.delegate(h);
    if (logInHeld) {
        InsideReport::armOnce(ending(reports.dropKept));
        logInHeld->release();
    }
    if (!reports.waitForFirst()) {
        InsideReport::giveUp("the delegate heard nothing, or its report never returned");
    }
    settle();  // a second report would come by now
    EXPECT_EQ(reports.count(), 1) << "the delegate heard more than once";
    if (GetParam().outcome == Outcome::Success) {
        EXPECT_EQ(reports.last(), "success");
    } else {
        EXPECT_EQ(reports.last().rfind("error(", 0), 0u) << reports.last();
    }

    if (action == Action::DropLastHandle || action == Action::TerminateThenDrop) {
        EXPECT_TRUE(vt::testing::eventually([] {
            return NIMB::RemoteEventManager::getInstance().countActivePortListeners() == 0;
        })) << "the session did not end, or still polls for changes";
    }
    if (action == Action::WaitSameTargets || action == Action::WaitOtherTargets) {
        ASSERT_EQ(nestedOutcome.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the waiting form inside the report did not return";
        // The log-in's delegate form replaces the session the targets belong to.
        if (family.name != std::string("LogIn")) {
            EXPECT_EQ(nestedOutcome.get(), "success");
        }
    }
    service().clearScripts();
}

std::vector<ReportCell> reportCells() {
    std::vector<ReportCell> all;
    for (const PublicOperationFamily& family : publicOperationFamilies()) {
        for (Outcome outcome : {Outcome::Success, Outcome::Failure}) {
            for (Action action : {Action::DropLastHandle, Action::TerminateThenDrop,
                                  Action::WaitSameTargets, Action::WaitOtherTargets,
                                  Action::Throw}) {
                all.push_back({&family, outcome, action});
            }
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Matrix, PublicInsideReportTest, ::testing::ValuesIn(reportCells()),
                         [](const ::testing::TestParamInfo<ReportCell>& info) {
                             return nameOfReportCell(info.param);
                         });

// --- Waiting forms inside reports, on what the report's own operation works on -------------

// A creation's delegate that creates another folder beside the first, with the waiting form,
// inside its report: the two creations conflict (the same parent), so the inner one can only
// run once the outer one, which has its answer, no longer holds it back.
class CreatingInside : public vtr::delegate::CreateContainerDelegate {
public:
    CreatingInside(vtr::Container parent, std::string innerName)
        : parent_(std::move(parent)), innerName_(std::move(innerName)) {}

    void onCreateContainerSuccess(vtr::Container&&) override { createInside(); }
    void onCreateContainerError(vtr::delegate::Error&& e, vtr::util::Context&&) override {
        inner_ = "outer failed: " + errorLine(e);
        done_.countDown();
    }

    bool waitForReport() { return done_.wait(); }
    std::string inner() const { return inner_; }

private:
    void createInside() {
        vtr::Container::CreateContainerError error;
        const auto made = parent_.createContainer(innerName_, error);
        inner_ = made ? std::string("success") : errorLine(error.error);
        done_.countDown();
    }

    vtr::Container parent_;
    const std::string innerName_;
    std::string inner_;  // written before done_ counts down, read after
    Latch done_;
};

struct NestingCase {
    const char* name;
    int outerCreations;  // at once, each with its own delegate
};

const NestingCase kNestingCases[] = {
    {"One", 1},
    // Four reports at once fill every slot the scheduler has.
    {"FourAtOnce", 4},
};

class PublicWaitingInsideReportTest : public PublicWorkloadTest,
                                      public ::testing::WithParamInterface<NestingCase> {};

TEST_P(PublicWaitingInsideReportTest, AWaitingCreationInsideACreationsReportReturns) {
    vtr::Container trips = containerIn(home(), "Trips");
    ASSERT_TRUE(trips);
    std::vector<std::shared_ptr<CreatingInside>> delegates;
    for (int i = 0; i < GetParam().outerCreations; ++i) {
        delegates.push_back(
            std::make_shared<CreatingInside>(trips, "inner" + std::to_string(i)));
    }
    for (int i = 0; i < GetParam().outerCreations; ++i) {
        trips.createContainer("outer" + std::to_string(i), delegates[i]);
    }
    for (const auto& delegate : delegates) {
        if (!delegate->waitForReport()) {
            InsideReport::giveUp("a waiting form inside a report never returned");
        }
        EXPECT_EQ(delegate->inner(), "success");
    }
}

INSTANTIATE_TEST_SUITE_P(Nesting, PublicWaitingInsideReportTest,
                         ::testing::ValuesIn(kNestingCases),
                         [](const ::testing::TestParamInfo<NestingCase>& info) {
                             return std::string(info.param.name);
                         });

// --- A walk's report ending the session with another walk queued behind it ----------------

// Walks of the share manager run one at a time: the next starts once the one before has
// reported. A report that drops the last handle ends the session there; the walk behind it
// then hears of the end once and never starts on the ended session's cache.
class PublicWalkInsideReportTest : public PublicWorkloadTest {};

TEST_F(PublicWalkInsideReportTest, AWalksReportMayEndTheSessionWithAnotherWalkQueued) {
    vtr::Container trips = containerIn(home(), "Trips");
    ASSERT_TRUE(trips);
    settle();
    const vtr::AclMap readForBob = {{bobId(), {vtr::Permissions::Read, vtr::AclScope::User}}};
    using Counting = CountingPublicDelegate<vtr::delegate::AclDelegate>;
    auto first = std::make_shared<Counting>();
    auto second = std::make_shared<Counting>();
    vtr::Vantrel& session = this->session();
    InsideReport::armOnce([&session] { session = vtr::Vantrel(vtr::DefaultCtor{}); });
    trips.setAcl(readForBob, first);
    trips.setAcl(readForBob, second);

    if (!first->waitForReport() || !second->waitForReport()) {
        InsideReport::giveUp("a walk never reported");
    }
    settle();
    EXPECT_EQ(first->reports(), 1);
    EXPECT_TRUE(first->succeeded()) << errorLine(first->error().error);
    EXPECT_EQ(second->reports(), 1);
    ASSERT_FALSE(second->succeeded());
    EXPECT_EQ(errorLine(second->error().error),
              R"(error(400,"Client Error","Session has ended"))");
    InsideReport::disarm();
}

}  // namespace
