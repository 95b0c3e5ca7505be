// A session that works for long holds flat memory: the mixed rounds of an application
// (support/MixedRounds.h) run a few thousand times, and the heap the client holds grows by no
// more than a bound per round over the second half. The first half fills what the session
// keeps of its latest changes, which is bounded; what still grows after it is kept for items
// the service no longer holds.
//
// The heap is counted through this program's operator new (support/CountedHeap.h), outside the
// local service's threads. Under a sanitizer the test is skipped: its allocator is not this
// one, and thousands of instrumented rounds would show it nothing the plain rounds do not.
//
// VT_MIXED_SEED picks the seed (1 unless set), VT_MIXED_ROUNDS the rounds (2,400 unless set,
// at least 200); a failure names both, and the same pair makes the same calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/PublicWorkloadFixture.h"
#include "support/SanitizerBuild.h"

#if !defined(VT_UNDER_SANITIZER)
#include "support/CountedHeap.h"
#include "support/HeapSlope.h"
#include "support/MixedRounds.h"
#endif

namespace mixed_rounds_heap_test {

std::uint32_t fromEnvironment(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

class MixedRoundsHeapTest : public PublicWorkloadTest {};

TEST_F(MixedRoundsHeapTest, OverThousandsOfRoundsTheHeapInUseStaysFlat) {
#if defined(VT_UNDER_SANITIZER)
    GTEST_SKIP() << "the heap is counted in plain builds only";
#else
    // What the second half's heap may grow by, a round: the session keeps nothing per round
    // for long, so the line through the heap after each round stays flat but for the
    // bounded records still filling and the heap's own noise. Keeping what a removed item was
    // for grows it by hundreds of bytes a round.
    constexpr double kBoundBytesPerRound = 400;
    const std::uint32_t seed = fromEnvironment("VT_MIXED_SEED", 1);
    const std::uint32_t rounds = std::max<std::uint32_t>(200, fromEnvironment("VT_MIXED_ROUNDS", 2400));
    SCOPED_TRACE("VT_MIXED_SEED=" + std::to_string(seed) +
                 " VT_MIXED_ROUNDS=" + std::to_string(rounds) + " replays it");

    // Newest, so it runs first on every request: the service's threads mark themselves, and
    // what they allocate is not counted as the client's.
    service().route([](const vt::testing::RecordedRequest&) -> std::optional<vt::testing::Reply> {
        countedheap::serviceThread = true;
        return std::nullopt;
    });
    // The service's log of every request would hold thousands of rounds' bodies.
    service().keepNewestRequests(1000);
    vtr::Vantrel::LogInError error;
    vtr::Vantrel second = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(second) << "the second log-in failed: " << error;

    // The samples are the test's, not the client's: a vector doubling under the rounds would
    // add its own KiB to the heap it measures.
    std::vector<double> heap;
    {
        countedheap::NotTheClients samples;
        heap.reserve(rounds);
    }
    {
        vt::testing::MixedRounds mix(session(), second, directory(), seed);
        for (std::uint32_t round = 1; round <= rounds; ++round) {
            const std::string failure = mix.run(static_cast<int>(round));
            ASSERT_EQ(failure, "") << "round " << round;
            heap.push_back(static_cast<double>(countedheap::heapInUse.load()));
        }
    }
    second = vtr::Vantrel(vtr::DefaultCtor{});

    const double growth = leastSquaresSlope(heap, heap.size() / 2, heap.size());
    // Said whether or not it fails, so that a log shows how far from the bound a run came.
    RecordProperty("heap_growth_bytes_per_round", std::to_string(growth));
    std::printf("the heap in use grew by %.1f bytes a round over rounds %u-%u\n", growth,
                rounds / 2 + 1, rounds);
    EXPECT_LE(growth, kBoundBytesPerRound)
        << "the heap in use grew by " << growth << " bytes a round over rounds "
        << rounds / 2 + 1 << "-" << rounds << " (" << heap[heap.size() / 2] << " to "
        << heap.back() << " bytes)";
#endif
}

}  // namespace mixed_rounds_heap_test
