/*
 * Starts the running test binary again for one case and collects how that process ended and what
 * it printed. Both output streams go to a temporary file, read back and unlinked after the wait.
 * The parent polls until a deadline and kills a child that outlasts it.
 */
#include "support/ChildRun.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/Latch.h"

extern char** environ;

namespace vt::testing {

ChildRun runChild(const std::string& testName, const std::string& marker) {
    ChildRun run;
    char outputPath[] = "/tmp/vt-child-XXXXXX";
    const int output = ::mkstemp(outputPath);
    if (output < 0) {
        run.output = "cannot make the output file";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one open file and its offset, so their texts follow each other instead of
    // overwriting.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + testName};
    // The parent's own gtest settings (sharding, output files) are not the child's.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("GTEST_", 0) != 0) environment.push_back(variable);
    }
    environment.push_back(marker + "=1");
    // These pointers aim into the strings' own buffers: `arguments` and `environment` must not
    // change from here until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output);
    if (spawned == 0) {
        // A watchdog, not a measurement: the child ends long before it unless it hangs.
        const auto deadline = std::chrono::steady_clock::now() + 4 * Latch::kGenerousTimeout;
        // With WNOHANG, waitpid gives 0 while the child runs, so `ended` turns true only once it
        // is reaped.
        while (!(run.ended = ::waitpid(child, &run.status, WNOHANG) == child)) {
            if (std::chrono::steady_clock::now() > deadline) break;
            // Nobody counts this latch down: it is a 10 ms pause between polls.
            Latch never;
            never.wait(std::chrono::milliseconds(10));
        }
        if (!run.ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &run.status, 0);
        }
    }
    std::ifstream file(outputPath);
    std::stringstream text;
    text << file.rdbuf();
    ::unlink(outputPath);
    run.output = spawned == 0 ? text.str() : "cannot start the child";
    return run;
}

}  // namespace vt::testing
