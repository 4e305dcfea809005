// What the test scripts say about the rig the tests run in: which Wine
// (TAVO_WINE_VERSION, what `wine --version` says, e.g. "wine-10.0 (Debian
// 10.0~repack-6)"). For the few tests that cannot hold under one of them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace e2e {

// The major version of Wine, or 0 when none is named (as on Windows).
inline int WineMajorVersion() {
  wchar_t text[128];
  const DWORD length = GetEnvironmentVariableW(L"TAVO_WINE_VERSION", text, 128);
  if (length == 0 || length >= 128 || std::wcsncmp(text, L"wine-", 5) != 0) return 0;
  return static_cast<int>(std::wcstol(text + 5, nullptr, 10));
}

// A failure known on one platform, as Wine's own tests mark one with
// todo_wine: the check still runs there and must still fail, so that the day
// the platform gets it right the test fails and the mark goes.
struct KnownFailure {
  bool applies = false;  // this run is on that platform
  std::string where;     // the platform, e.g. "Wine 8"
  std::string why;       // what goes wrong there
};

// The outcome of a check that passed or not, under a known failure.
inline testing::AssertionResult Outcome(bool passed, const KnownFailure& known) {
  if (!known.applies) return passed ? testing::AssertionSuccess() : testing::AssertionFailure();
  if (passed)
    return testing::AssertionFailure() << "passes now under " << known.where << ", where it failed (" << known.why
                                       << "): take the known failure out";
  std::printf("known failure under %s: %s\n", known.where.c_str(), known.why.c_str());
  return testing::AssertionSuccess();
}

}  // namespace e2e
