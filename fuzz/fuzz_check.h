#pragma once
// How a harness reports a broken invariant: the text on stderr, then an abort, which
// libFuzzer takes as a crash and keeps the input of.
#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what = "a check of the harness") {
    if (!ok) {
        fail(what);
    }
}

} // namespace fuzz_support
