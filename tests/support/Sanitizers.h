#ifndef TV_TESTS_SANITIZERS_H
#define TV_TESTS_SANITIZERS_H

// How many times longer a run takes in this build than in a plain one. A
// time limit that stands for "does not hang" is multiplied by it:
// ThreadSanitizer runs programs several times slower and takes several
// times the memory, and its builds are tested on loaded machines.
#if defined(__SANITIZE_THREAD__)
constexpr int SANITIZER_SLOWDOWN = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int SANITIZER_SLOWDOWN = 4;
#else
constexpr int SANITIZER_SLOWDOWN = 1;
#endif
#else
constexpr int SANITIZER_SLOWDOWN = 1;
#endif

#endif
