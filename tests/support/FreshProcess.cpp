#include "support/FreshProcess.h"

#include "support/WaitBounds.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vt::testing {
namespace {

// Far beyond what any single case takes; only a case that hangs reaches it.
std::chrono::seconds caseBound() {
    return std::chrono::duration_cast<std::chrono::seconds>(4 * generousWait());
}

// Whether a case other than the current one has started in this process. gtest keeps each
// case's start time for the life of the process, repeats included.
bool anotherCaseStartedHere() {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* current = unit.current_test_info();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo* info = suite.GetTestInfo(t);
            if (info != current && info->result()->start_timestamp() != 0) return true;
        }
    }
    return false;
}

// A filter that selects exactly `name`: the characters the filter syntax gives a meaning to
// become the one-character wildcard.
std::string filterFor(const std::string& name) {
    std::string filter = name;
    for (char& c : filter) {
        if (c == '-' || c == ':' || c == '*' || c == '?') c = '?';
    }
    return filter;
}

// This process's environment without the sharding variables: a child given one case and
// another shard's index would run nothing and still succeed.
std::vector<std::string> childEnvironment() {
    static const char* const dropped[] = {"GTEST_SHARD_INDEX=", "GTEST_TOTAL_SHARDS=",
                                          "GTEST_SHARD_STATUS_FILE="};
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = true;
        for (const char* prefix : dropped) {
            if (std::strncmp(*entry, prefix, std::strlen(prefix)) == 0) keep = false;
        }
        if (keep) variables.emplace_back(*entry);
    }
    return variables;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

bool rerunInFreshProcess() {
    // A case that already ran here (under --gtest_repeat) left its own state behind too.
    static bool ranInline = false;
    if (!ranInline && !anotherCaseStartedHere()) {
        ranInline = true;
        return false;
    }

    const ::testing::TestInfo& current = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(current.test_suite_name()) + "." + current.name();
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + filterFor(name)};
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    // The child writes to the same streams; what this process buffered must come first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(),
                                    envp.data());
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start a process for " << name << ": " << std::strerror(spawned);
        return true;
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + caseBound();
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) {
            ADD_FAILURE() << "lost the process running " << name << ": " << std::strerror(errno);
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << name << " did not end within " << caseBound().count()
                          << " s in a process of its own";
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << name << " was ended by signal " << WTERMSIG(status)
                      << " in a process of its own";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << name << " failed in a process of its own (its output is above)";
    }
    return true;
}

}  // namespace vt::testing
