#pragma once

#include <chrono>
#include <functional>

namespace vt::testing {

// How long a test waits for something that is bound to happen before it calls the wait a
// hang. The one bound of the whole suite: it exists only to turn a hang into a failure,
// never to judge speed, so it is generous and grows where everything runs slower. A
// sanitizer build multiplies it (four times under the thread sanitizer, twice under the
// address sanitizer), and so does VT_TEST_WAIT_SCALE, a positive number, on a slow or
// crowded machine: see slowdown(). Read once per process.
std::chrono::milliseconds generousWait();

// How many times slower than an optimised build everything runs here: the sanitizer's factor
// times VT_TEST_WAIT_SCALE. The bounds a test sets short on purpose (the transport's, so that
// a stalled server costs a moment) grow by it too, so that a sound exchange never meets them.
double slowdown();

// Whether `condition` comes true within generousWait(), looked at every few milliseconds: for
// what only the library's own threads can make true and nothing signals.
bool eventually(const std::function<bool()>& condition);

// The factor VT_TEST_WAIT_SCALE asks for: 1 when unset, empty or not a positive number.
double waitScaleFromEnvironment();

}  // namespace vt::testing
