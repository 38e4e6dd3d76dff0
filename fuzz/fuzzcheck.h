#pragma once

#include <cstdio>
#include <cstdlib>

// A property that does not hold aborts, which libFuzzer records as a crash and saves
// the input that showed it.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
