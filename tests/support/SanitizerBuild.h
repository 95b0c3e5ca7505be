#pragma once

// Which sanitizer this test code is built with (the library's: the tests are built with it
// too). GCC says so with __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang only through
// __has_feature, so a test that checks one of the two alone misses the other compiler's build.
//   VT_UNDER_THREAD_SANITIZER, VT_UNDER_ADDRESS_SANITIZER: defined to 1 in such a build

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VT_UNDER_THREAD_SANITIZER 1
#endif
#if __has_feature(address_sanitizer)
#define VT_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VT_UNDER_THREAD_SANITIZER)
#define VT_UNDER_THREAD_SANITIZER 1
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VT_UNDER_ADDRESS_SANITIZER)
#define VT_UNDER_ADDRESS_SANITIZER 1
#endif

#if defined(VT_UNDER_THREAD_SANITIZER) || defined(VT_UNDER_ADDRESS_SANITIZER)
#define VT_UNDER_SANITIZER 1
#endif

namespace vt::testing {

// How many rounds a loop of like rounds runs: `plain` in a plain build, `sanitized` under a
// sanitizer. Only for loops whose later rounds run the code of the first ones again on state
// of the same kind: a sanitizer reports a race, a bad access or a leak the first time the code
// does it, so its later rounds add a sanitized round's cost (many times a plain one's) and
// nothing it could see. What only a long run shows (a slow leak of threads or ports, a rare
// order of events) the plain build's full count still shows.
constexpr int roundsUnderSanitizer(int plain, int sanitized) {
#if defined(VT_UNDER_SANITIZER)
    static_cast<void>(plain);
    return sanitized;
#else
    static_cast<void>(sanitized);
    return plain;
#endif
}

}  // namespace vt::testing
