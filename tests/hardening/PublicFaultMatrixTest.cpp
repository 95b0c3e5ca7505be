// Every family of public operations, driven against the local service under the normal reply
// and eleven ways of failing it, in all three call forms. Each (family, behaviour) cell runs in a process of its
// own and runs the three forms there one after another, each on targets of its own, with the
// behaviour scripted afresh and the requests counted afresh.
//
// Each form of each cell checks the promises every public operation makes, whatever the
// server does:
// - it ends in exactly one report: the delegate hears once, a waiting form returns (it runs on
//   a thread of the test's own, so a form that never returns fails the cell rather than
//   hanging it);
// - the normal reply is a success and every failing behaviour an error (a trickled reply may
//   be either: it may complete before its body is due), and the three forms report a failure
//   alike;
// - a request is never sent twice when the service may have carried it out: a POST once,
//   whatever the server does; a GET whose connection is dropped before any reply may be sent
//   again, up to the transport's ten attempts.
// The cells that stall run under short transport bounds, so they wait seconds, not minutes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "support/FailureCause.h"
#include "support/Latch.h"
#include "support/PublicOperationFamilies.h"
#include "support/ScopedTransportBounds.h"
#include "support/ServerBehaviours.h"

namespace {

using vt::testing::RequestMatch;

// --- The call forms ------------------------------------------------------------------------

enum class Form { Delegate, Throwing, Returning };
constexpr std::array<Form, 3> kForms = {Form::Delegate, Form::Throwing, Form::Returning};

const char* nameOf(Form form) {
    switch (form) {
        case Form::Delegate: return "delegate";
        case Form::Throwing: return "throwing";
        case Form::Returning: return "error-returning";
    }
    return "?";
}

// Each form works on targets of its own, so that what one form did leaves the next clean.
std::string tagOf(Form form) {
    switch (form) {
        case Form::Delegate: return "";
        case Form::Throwing: return "2";
        case Form::Returning: return "3";
    }
    return "?";
}

// A form that does not report within the generous timeout has hung: the cell fails and its
// process ends at once, since the form still holds the handles the test would tear down.
[[noreturn]] void giveUp(const std::string& what) {
    ADD_FAILURE() << what;
    std::fflush(stdout);
    std::_Exit(1);
}

// Behaviours the three forms of a family report alike: those whose outcome does not race with
// the transport's bounds. (A stalled handshake also fails the join's listing before its
// lookup, which the delegate form, joining onto the failed listing, reports as a join that
// has no result to join.)
bool reportedAlike(Behaviour behaviour) {
    return behaviour != StallBeforeTls && behaviour != StallAfterRequest && behaviour != Trickle;
}

bool isPostRequest(const RequestMatch& match) {
    return match.method == "POST" || !match.soapAction.empty();
}

// --- The test ------------------------------------------------------------------------------

struct FaultCell {
    const PublicOperationFamily* family;
    Behaviour behaviour;
};

std::string nameOf(const FaultCell& cell) {
    return std::string(cell.family->name) + "_" + nameOf(cell.behaviour);
}

void PrintTo(const FaultCell& cell, std::ostream* out) { *out << nameOf(cell); }

class PublicFaultMatrixTest : public PublicOperationsTest,
                              public ::testing::WithParamInterface<FaultCell> {
protected:
    // What a form reported: "success" or the error line.
    std::string run(const PublicOperationFamily& family, Form form, OperationHandles& h) {
        if (form == Form::Delegate) {
            const DelegateReports reports = family.delegate(h);
            if (!reports.waitForFirst()) giveUp("the delegate heard nothing");
            settle();  // a second report would come by now
            EXPECT_EQ(reports.count(), 1) << "the delegate heard more than once";
            return reports.last();
        }
        std::promise<std::string> done;
        std::future<std::string> outcome = done.get_future();
        std::thread caller([&] {
            try {
                done.set_value(form == Form::Throwing ? family.throwing(h) : family.returning(h));
            } catch (const std::exception& e) {
                done.set_value(std::string("an exception of another kind: ") + e.what());
            }
        });
        if (outcome.wait_for(Latch::kGenerousTimeout) != std::future_status::ready) {
            giveUp(std::string("the ") + nameOf(form) + " form did not return");
        }
        caller.join();
        return outcome.get();
    }
};

TEST_P(PublicFaultMatrixTest, EachFormReportsOnceAndSendsNothingTwice) {
    const PublicOperationFamily& family = *GetParam().family;
    const Behaviour behaviour = GetParam().behaviour;

    std::vector<OperationHandles> targets;
    for (Form form : kForms) {
        targets.push_back(handles(tagOf(form)));
        ASSERT_TRUE(targets.back().walkers);
    }
    settle();  // the listings above are all answered

    std::optional<ScopedTransportBounds> brief;
    if (waitsOnTheBounds(behaviour)) brief.emplace(ScopedTransportBounds::brief());

    std::string delegateOutcome;
    for (std::size_t i = 0; i < kForms.size(); ++i) {
        const Form form = kForms[i];
        SCOPED_TRACE(std::string("the ") + nameOf(form) + " form");
        OperationHandles& h = targets[i];
        const RequestMatch match = family.match(h);
        service().clearScripts();
        service().clearLog();
        scriptBehaviour(service(), behaviour, match);

        const std::string outcome = run(family, form, h);
        settle();

        // A 200 that is not the service's answer fails every family, those with nothing to
        // read in it (moves, renames, removals) too. A download's body is content, whatever
        // its bytes, unless it is a page in the content's place.
        const bool unreadable = behaviour == Malformed || behaviour == Oversize;
        if (behaviour == NormalReply || (unreadable && family.name == std::string("Download"))) {
            EXPECT_EQ(outcome, "success");
        } else if (behaviour != Trickle) {  // a trickled reply may be whole before it is due
            EXPECT_EQ(outcome.rfind("error(", 0), 0u) << "not an error: " << outcome;
        }
        if (form == Form::Delegate) {
            delegateOutcome = outcome;
        } else if (reportedAlike(behaviour)) {
            EXPECT_EQ(vt::testing::withoutCause(outcome), vt::testing::withoutCause(delegateOutcome)) << "the forms report the same failure";
        }

        const std::size_t sent = service().requestCount(match);
        if (behaviour == StallBeforeTls) {
            EXPECT_EQ(sent, 0u) << "a request passed a handshake that never ended";
        } else if (isPostRequest(match)) {
            EXPECT_EQ(sent, 1u) << "requests sent";
        } else {
            const bool mayRepeat = behaviour == DropAfterRequest || behaviour == StallAfterRequest ||
                                   behaviour == ShortBody || behaviour == ClosedWithoutReply;
            EXPECT_GE(sent, 1u) << "requests sent";
            EXPECT_LE(sent, mayRepeat ? 10u : 1u) << "requests sent";
        }
    }
    service().clearScripts();
}

std::vector<FaultCell> cells() {
    std::vector<FaultCell> all;
    for (const PublicOperationFamily& family : publicOperationFamilies()) {
        for (Behaviour behaviour : kBehaviours) all.push_back({&family, behaviour});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Matrix, PublicFaultMatrixTest, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<FaultCell>& info) {
                             return nameOf(info.param);
                         });

}  // namespace
