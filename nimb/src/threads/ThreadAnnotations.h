#pragma once

// Clang's thread-safety attributes, so that `-Wthread-safety` can check which lock guards what.
// Under any other compiler they expand to nothing. The annotated mutex and lock are in Mutex.h:
// the standard library's carry no attributes, so a field guarded by a `std::mutex` cannot be
// checked.
//
//   Mutex mutex_;
//   int count_ GUARDED_BY(mutex_);         // read or written only while mutex_ is held
//   void bump() REQUIRES(mutex_);          // called with mutex_ held
//   void flush() EXCLUDES(mutex_);         // takes mutex_ itself
//
// Two mutexes taken together are ordered with ACQUIRED_AFTER on the inner one.

#if defined(__clang__)
#define VT_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VT_THREAD_ATTRIBUTE(x)
#endif

#ifndef CAPABILITY
#define CAPABILITY(name) VT_THREAD_ATTRIBUTE(capability(name))
#endif
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY VT_THREAD_ATTRIBUTE(scoped_lockable)
#endif
#ifndef GUARDED_BY
#define GUARDED_BY(x) VT_THREAD_ATTRIBUTE(guarded_by(x))
#endif
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) VT_THREAD_ATTRIBUTE(pt_guarded_by(x))
#endif
#ifndef ACQUIRED_AFTER
#define ACQUIRED_AFTER(...) VT_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#endif
#ifndef ACQUIRED_BEFORE
#define ACQUIRED_BEFORE(...) VT_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#endif
#ifndef REQUIRES
#define REQUIRES(...) VT_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#endif
#ifndef ACQUIRE
#define ACQUIRE(...) VT_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) VT_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#endif
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) VT_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#endif
#ifndef EXCLUDES
#define EXCLUDES(...) VT_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#endif
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) VT_THREAD_ATTRIBUTE(assert_capability(x))
#endif
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) VT_THREAD_ATTRIBUTE(lock_returned(x))
#endif
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS VT_THREAD_ATTRIBUTE(no_thread_safety_analysis)
#endif
