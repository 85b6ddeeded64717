// A test that needs a program this machine may lack (cupsd, poppler's tools): on a
// developer's machine it is skipped and says what to install; in CI (CI set, as
// scripts/setup.sh has installed everything there) it fails, so a tool lost from
// the image can never turn a suite green by skipping it.
// Not for skips that are about the database path or the locale: those stay skips.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace test_support {

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) != "" && std::string_view(ci) != "false" &&
           std::string_view(ci) != "0";
}

}  // namespace test_support

// Ends the test over a missing program: a failure in CI, a skip elsewhere.
#define MISSING_TOOL(message)                                        \
    do {                                                             \
        if (::test_support::inCi()) {                                \
            GTEST_FAIL() << "CI lacks a required tool: " << message; \
        } else {                                                     \
            GTEST_SKIP() << message;                                 \
        }                                                            \
    } while (false)
