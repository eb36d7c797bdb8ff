#ifndef TV_FRAMEWORK_ASSERT_H
#define TV_FRAMEWORK_ASSERT_H

// Programming errors (a second singleton, a missing one, an unregistered
// configuration number) stop the program in every build type; NDEBUG does
// not switch these off.
void TvAssertFail(const char* Expr, const char* File, int Line);

#define TV_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : TvAssertFail(#expr, __FILE__, __LINE__))

#endif
