/*
 * Checks how long a query of MdnsClient waits and when it ends, with a scripted clock in place of
 * real time. A table of steps feeds ScriptedTiming, which records the timeout of each wait for
 * comparison with the expected list. The first suite queries without initialize(), so no socket
 * exists and just the clock arithmetic counts. The second runs in a private network against
 * MdnsResponder, where initialize() has to come before query() so that the question goes out.
 */
#include "discovery/MdnsClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/FreshProcess.h"
#include "support/DnsMessageWriter.h"
#include "support/MdnsResponder.h"
#include "support/PrivateNetwork.h"
#include "support/WaitBounds.h"

namespace {

using vt::testing::DnsMessageWriter;
using vt::testing::MdnsResponder;
using vt::testing::PrivateLinks;
using vt::testing::runInPrivateNetwork;
using VTN::mdns::mdns_query_t;
using VTN::mdns::mdns_record_t;
using VTN::mdns::mdns_record_type;
using VTN::mdns::MdnsClient;
using VTN::mdns::QueryResponse;
using VTN::mdns::QueryTiming;

const std::string kService = "_vantrel._tcp.local.";
const std::string kInstance = "node1._vantrel._tcp.local.";

// What one wait of a query does: moves the clock by `advanceMs` (back when negative) and
// either ends like poll(2) with `result` and `error`, or, for an answer on its way, waits
// for the sockets for real, with a bound far beyond any answer's way over a local link.
struct Step {
    long long advanceMs;
    int result;
    int error;
    bool realWait;
};

// A wait cut short by a signal: the client sees -1 with EINTR and is expected to go on with the
// time that is left.
Step signal(long long advanceMs) {
    return {advanceMs, -1, EINTR, false};
}
Step answer(long long advanceMs) {
    return {advanceMs, 0, 0, true};
}

// A clock and wait that follow a script; once it runs out, a wait lasts its whole time and
// reports nothing, as poll(2) does when nothing comes.
class ScriptedTiming : public QueryTiming {
public:
    explicit ScriptedTiming(std::vector<Step> steps) : steps_(std::move(steps)) {}

    std::chrono::milliseconds now() override { return std::chrono::milliseconds(clock_); }

    // Takes one step per call. The clock moves after the wait and by the scripted amount, however
    // long the real wait took: answer(50) counts as 50 ms even if the packet came within 1 ms.
    int poll(pollfd* descriptors, nfds_t count, int timeout_ms) override {
        timeouts.push_back(timeout_ms);
        if (next_ == steps_.size()) {
            clock_ += timeout_ms;
            return 0;
        }
        const Step step = steps_[next_++];
        int result = step.result;
        if (step.realWait) {
            result = ::poll(descriptors, count, static_cast<int>(vt::testing::generousWait().count()));
            // A failure here is noted but does not stop the query; the result still goes back to
            // the client.
            EXPECT_GT(result, 0) << "no answer came";
        }
        clock_ += step.advanceMs;
        // Set last, so that no call in between can overwrite what the client reads. After a real
        // wait errno stays as ::poll left it.
        if (!step.realWait) errno = step.error;
        return result;
    }

    std::vector<int> timeouts;

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    // Starts at two hours, so that the step back by 3600000 ms in the table still leaves a
    // positive time.
    long long clock_ = 7200000;
};

// The query points into name without copying it, so the string has to outlive the query.
mdns_query_t ask(mdns_record_type type, const std::string& name) {
    return mdns_query_t{type, name.data(), name.size()};
}

// ---- The window, without sockets -------------------------------------------------------------

struct WindowCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> expectedWaits;
};

// Cases show by name in test listings.
void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class QueryWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(QueryWindowTest, WaitsForWhatIsLeftOfTheWindow) {
    auto timing = std::make_shared<ScriptedTiming>(GetParam().steps);
    MdnsClient client(timing);
    QueryResponse response;
    client.query(response, {ask(mdns_record_type::ptr, kService)});
    EXPECT_EQ(timing->timeouts, GetParam().expectedWaits);
    EXPECT_TRUE(response.records().empty());
    EXPECT_TRUE(client.send_results().empty());
}

// The window is 2000 ms. In TwoSignals 300 and then 1000 ms pass, which leaves 1700 and 700. When
// the clock steps back, 500 ms are already used and the step itself changes nothing, so 1500 ms
// are asked for twice and the last 1500 ms end the query. EBADF ends it with 1990 ms left, as it
// is no interruption to resume from.
INSTANTIATE_TEST_SUITE_P(
    Clock, QueryWindowTest,
    ::testing::Values(WindowCase{"NothingComesForTheWholeWindow", {}, {2000}},
                      WindowCase{"ASignalResumesTheWaitForTheRest", {signal(300)}, {2000, 1700}},
                      WindowCase{"TwoSignals", {signal(300), signal(1000)}, {2000, 1700, 700}},
                      WindowCase{"AClockStepBackDoesNotStretchTheWindow",
                                 {signal(500), signal(-3600000), signal(1500)},
                                 {2000, 1500, 1500}},
                      WindowCase{"AClockStepForwardEndsIt", {signal(5000)}, {2000}},
                      WindowCase{"AnotherWaitErrorEndsIt", {{10, -1, EBADF, false}}, {2000}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// ---- Sockets and answers, in a private network -----------------------------------------------

std::vector<MdnsResponder::Rule> instanceOnly() {
    // Type 12 is PTR. No rule matches an SRV question, so that one stays unanswered.
    return {{12, kService, {{kService, 12, DnsMessageWriter::nameData(kInstance)}}, {}}};
}

struct AnswerCase {
    const char* name;
    std::vector<std::string> asked;  // "PTR" for the service, "SRV" for the instance
    std::vector<Step> steps;
    std::vector<int> expectedWaits;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class QueryAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(QueryAnswerTest, EndsOnceEveryAskedTypeHasARecord) {
    if (vt::testing::rerunInFreshProcess()) return;
    runInPrivateNetwork(PrivateLinks::vethPair, [] {
        const AnswerCase& c = GetParam();
        MdnsResponder responder(instanceOnly());
        auto timing = std::make_shared<ScriptedTiming>(c.steps);
        MdnsClient client(timing);
        client.initialize();
        // Two IPv4 and two IPv6 addresses: one socket each, and the question went out on all.
        ASSERT_EQ(client.socket_count(), 4u);

        std::vector<mdns_query_t> questions;
        for (const std::string& type : c.asked) {
            questions.push_back(type == "PTR" ? ask(mdns_record_type::ptr, kService)
                                              : ask(mdns_record_type::srv, kInstance));
        }
        QueryResponse response;
        client.query(response, questions);

        EXPECT_EQ(client.send_results(), std::vector<int>(4, 0));
        EXPECT_EQ(timing->timeouts, c.expectedWaits);
        mdns_record_t pointer;
        // Stops this lambda if the record was not kept, before its fields are read.
        ASSERT_TRUE(response.get_record(mdns_record_type::ptr, kService, pointer));
        EXPECT_EQ(std::string(pointer.data.ptr.str, pointer.data.ptr.length), kInstance);
        EXPECT_EQ(pointer.rclass, 0x8001);
        EXPECT_EQ(pointer.ttl, 120u);
    });
}

// Once the asked types are answered, a query goes on until 100 ms have passed since its start: an
// answer at 50 ms leaves a second wait of 50, one at 500 ms leaves none. Without an SRV record the
// full window holds, 2000 - 50 = 1950. In the last case the signal and the answer add up to 700
// ms, past the 100, so no third wait follows.
INSTANTIATE_TEST_SUITE_P(
    Window, QueryAnswerTest,
    ::testing::Values(
        AnswerCase{"AnswerWithin100msEndsAt100ms", {"PTR"}, {answer(50)}, {2000, 50}},
        AnswerCase{"AnswerAfter100msEndsRightAfterIt", {"PTR"}, {answer(500)}, {2000}},
        AnswerCase{"AnAskedTypeWithoutRecordKeepsTheWholeWindow",
                   {"PTR", "SRV"},
                   {answer(50)},
                   {2000, 1950}},
        AnswerCase{
            "AnAnswerAfterASignalIsCollected", {"PTR"}, {signal(300), answer(400)}, {2000, 1700}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(MdnsClientTest, OpensNoSocketWithoutAUsableInterface) {
    if (vt::testing::rerunInFreshProcess()) return;
    for (PrivateLinks links : {PrivateLinks::loopbackOnly, PrivateLinks::pointToPoint}) {
        runInPrivateNetwork(links, [] {
            auto timing = std::make_shared<ScriptedTiming>(std::vector<Step>{});
            MdnsClient client(timing);
            client.initialize();
            EXPECT_EQ(client.socket_count(), 0u);
            QueryResponse response;
            client.query(response, {ask(mdns_record_type::ptr, kService)});
            // Even with no socket to watch, the query waits out its whole window in one wait.
            EXPECT_EQ(timing->timeouts, std::vector<int>{2000});
            EXPECT_TRUE(response.records().empty());
        });
    }
}

}  // namespace
