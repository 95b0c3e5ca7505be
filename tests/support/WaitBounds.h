#pragma once

#include <chrono>

namespace vt::testing {

// How long a test waits for something that is bound to happen before it calls the wait a
// hang. The one bound of the whole suite: it exists only to turn a hang into a failure,
// never to judge speed, so it is generous and grows where everything runs slower. A
// sanitizer build multiplies it (four times under the thread sanitizer, twice under the
// address sanitizer), and so does VT_TEST_WAIT_SCALE, a positive number, on a slow or
// crowded machine. Read once per process.
std::chrono::milliseconds generousWait();

// The factor VT_TEST_WAIT_SCALE asks for: 1 when unset, empty or not a positive number.
double waitScaleFromEnvironment();

}  // namespace vt::testing
