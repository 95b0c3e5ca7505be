#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

// What the counting and recording delegates (and the recording listener) of the tests do
// inside a report, for tests that hold the library to what an application may do there: drop
// its last session handle, end the session, call a waiting form, throw.
//
//     InsideReport::armOnce([&] { session = vtr::Vantrel(vtr::DefaultCtor{}); });
//     family.delegate(h);   // its first report runs the action, on the library's thread
//
// The action runs once, in the first report after it was armed, after the report has been
// counted and before a test waiting for that report is told of it (also when the action
// throws, which the library then sees).
//
// Safe for concurrent use; `actionMutex` guards the armed action.
class InsideReport {
public:
    using Action = std::function<void()>;

    static void armOnce(Action action) {
        std::lock_guard<std::mutex> lock(state().actionMutex);
        state().action = std::move(action);
    }

    static void disarm() { armOnce({}); }

    // Ends the process at once with a failure, for a test whose report (or the action in it)
    // never returns: the handles the test would tear down are still in use.
    [[noreturn]] static void giveUp(const std::string& what) {
        ADD_FAILURE() << what;
        std::fflush(stdout);
        std::_Exit(1);
    }

    // Keeps the armed action back for its lifetime, for a report that only prepares the one
    // a test is about (the listing a join starts from).
    class Kept {
    public:
        Kept() {
            std::lock_guard<std::mutex> lock(state().actionMutex);
            kept_.swap(state().action);
        }
        ~Kept() { armOnce(std::move(kept_)); }
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;

    private:
        Action kept_;
    };

    // Runs the armed action, if any, then `tell` (which lets waiting tests know).
    template <typename Tell>
    static void run(Tell&& tell) {
        struct Told {
            Tell& tell;
            ~Told() { tell(); }
        } told{tell};
        Action action;
        {
            std::lock_guard<std::mutex> lock(state().actionMutex);
            action.swap(state().action);
        }
        if (action) action();
    }

private:
    struct State {
        std::mutex actionMutex;
        Action action;
    };
    static State& state() {
        static State shared;
        return shared;
    }
};
