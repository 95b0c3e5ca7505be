#pragma once

#include <string>

namespace vt::testing {

// How a child run of this test binary ended.
struct ChildRun {
    bool ended = false;    // false: it was still running after the generous wait, and killed
    int status = 0;        // as waitpid gives it
    std::string output;    // standard output and standard error
};

// Runs this test binary again in a new process, filtered to the one case `testName`
// ("Suite.Case"), with the environment variable `marker` set to "1" so that the case knows it
// is the child (and skips itself in an ordinary run). Waits for it with a generous bound,
// then kills it. For what only the end of a process shows: what runs at exit, and that the
// exit ends at all.
ChildRun runChild(const std::string& testName, const std::string& marker);

}  // namespace vt::testing
