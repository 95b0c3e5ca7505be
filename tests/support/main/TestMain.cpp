// The tests' main: GoogleTest's own, plus a listener that notes in each case's report the
// processor time the process used while it ran (user + sys, of every thread and of every child
// that ended meanwhile), as the property "processor_time" in seconds. scripts/test.sh ranks a
// run's cases by it: a case that waits long costs little, one that works hard costs much, and
// the processor time is what bounds a run on a machine with few cores.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double processorTimeSoFar() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        if (getrusage(who, &usage) == 0) total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return total;
}

class ProcessorTimeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { start_ = processorTimeSoFar(); }

    // The case is still the current one here, so the property lands in its report.
    void OnTestEnd(const ::testing::TestInfo&) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", processorTimeSoFar() - start_);
        ::testing::Test::RecordProperty("processor_time", text);
    }

    double start_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessorTimeListener);
    return RUN_ALL_TESTS();
}
