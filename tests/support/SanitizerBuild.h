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
