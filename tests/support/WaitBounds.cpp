#include "support/WaitBounds.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "support/SanitizerBuild.h"

namespace vt::testing {
namespace {

// The bound of an optimised build: several times what the slowest wait of the suite takes on
// a two-core machine that runs eight tests at once.
constexpr std::chrono::milliseconds kReleaseBound{60000};

// The test code is built with the library's sanitizer, so its own flags say which one runs.
constexpr double sanitizerFactor() {
#if defined(VT_UNDER_THREAD_SANITIZER)
    return 4;
#elif defined(VT_UNDER_ADDRESS_SANITIZER)
    return 2;
#else
    return 1;
#endif
}

}  // namespace

double waitScaleFromEnvironment() {
    const char* text = std::getenv("VT_TEST_WAIT_SCALE");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    return (*end == '\0' && scale > 0 && scale <= 1000) ? scale : 1;
}

double slowdown() {
    static const double factor = sanitizerFactor() * waitScaleFromEnvironment();
    return factor;
}

std::chrono::milliseconds generousWait() {
    static const std::chrono::milliseconds bound{
        static_cast<std::chrono::milliseconds::rep>(kReleaseBound.count() * slowdown())};
    return bound;
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + generousWait();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vt::testing
