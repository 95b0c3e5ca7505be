#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Network/AnswerArrival.h"
#include "internal/cache/AnswerSequence.h"

namespace answer_sequence_test {

using VTN::AnswerSequence;

// What the caller's report does besides being heard.
enum class ReportDoes { Nothing, Throws, DropsTheLastHandle };

struct Case {
    const char* name;
    ReportDoes report;
    bool applyThrows;
    std::vector<std::string> expected;
};

// Records each step of one answer on this thread: the scheduler's listener hears the settle.
struct Steps {
    std::vector<std::string> seen;

    static void onSettled(void* context) noexcept {
        static_cast<Steps*>(context)->seen.emplace_back("settle");
    }
};

// The session an answer belongs to: its end shows in the steps, and a step after it would be a
// use of an ended session.
struct Session {
    explicit Session(Steps& steps) : steps(steps) {}
    ~Session() { steps.seen.emplace_back("session ended"); }
    Steps& steps;
};

const Case kCases[] = {
    {"an answer", ReportDoes::Nothing, false, {"apply", "release", "settle", "report"}},
    // The report has been made: the sequence ends quietly, and nothing reports again.
    {"a report that throws", ReportDoes::Throws, false, {"apply", "release", "settle", "report"}},
    // The caller's code ends the session in its report: nothing of it is touched afterwards.
    {"a report that ends the session",
     ReportDoes::DropsTheLastHandle,
     false,
     {"apply", "release", "settle", "report", "session ended"}},
    // An answer that could not go into the cache is no success to report; it goes on up to
    // the thread's boundary, which makes the failure's one report.
    {"an answer the cache could not take", ReportDoes::Nothing, true, {"apply"}},
};

TEST(AnswerSequence, AppliesReleasesSettlesThenReportsOnce) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Steps steps;
        NIMB::AnswerArrival::Listening listening(&Steps::onSettled, &steps);
        auto session = std::make_shared<Session>(steps);
        const auto use = [&](const char* step) { session->steps.seen.emplace_back(step); };
        int reports = 0;
        bool escaped = false;
        try {
            AnswerSequence::run(
                [&] {
                    use("apply");
                    if (c.applyThrows) throw std::runtime_error("the cache refused the answer");
                },
                [&] { use("release"); },
                [&] {
                    ++reports;
                    use("report");
                    if (c.report == ReportDoes::Throws) throw std::runtime_error("caller's code");
                    if (c.report == ReportDoes::DropsTheLastHandle) session.reset();
                });
        } catch (const std::runtime_error&) {
            escaped = true;
        }
        EXPECT_EQ(steps.seen, c.expected);
        EXPECT_EQ(reports, c.applyThrows ? 0 : 1);
        EXPECT_EQ(escaped, c.applyThrows);
        session.reset();
    }
}

// Nothing to apply or release still settles before the report: a later request about the item
// may go while the caller's code runs, and that code may wait for it.
TEST(AnswerSequence, AnAnswerWithNothingToApplySettlesBeforeItsReport) {
    Steps steps;
    NIMB::AnswerArrival::Listening listening(&Steps::onSettled, &steps);
    AnswerSequence::run(AnswerSequence::Nothing(), AnswerSequence::Nothing(),
                        [&] { steps.seen.emplace_back("report"); });
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"settle", "report"}));
}

}  // namespace answer_sequence_test
