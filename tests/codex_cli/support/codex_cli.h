// Finds the Codex CLI that the tests in this folder run, and decides whether a
// test that cannot run skips or fails.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/result.h"

namespace velloran::testing {

// The launcher of the pinned Codex CLI (tests/codex_cli/package.json), which
// scripts/install-deps.sh installs with npm ci. Fails with what to do when it
// is not installed; nothing is fetched here.
Result<std::string> codex_cli();

// Whether the tests run under CI (CI=true), where every test must run.
bool under_ci();

}  // namespace velloran::testing

// Ends the test when something it needs is missing: a skip on a developer's
// machine, a failure under CI.
#define VELLORAN_NEEDS(what)                                  \
  do {                                                        \
    if (::velloran::testing::under_ci()) FAIL() << (what);    \
    GTEST_SKIP() << (what);                                   \
  } while (0)
