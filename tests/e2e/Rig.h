// What the test scripts say about the rig the tests run in: which Wine
// (TAVO_WINE_VERSION, what `wine --version` says, e.g. "wine-10.0 (Debian
// 10.0~repack-6)"). For the few tests that cannot hold under one of them.
#pragma once

#include <windows.h>

#include <cwchar>

namespace e2e {

// The major version of Wine, or 0 when none is named (as on Windows).
inline int WineMajorVersion() {
  wchar_t text[128];
  const DWORD length = GetEnvironmentVariableW(L"TAVO_WINE_VERSION", text, 128);
  if (length == 0 || length >= 128 || std::wcsncmp(text, L"wine-", 5) != 0) return 0;
  return static_cast<int>(std::wcstol(text + 5, nullptr, 10));
}

}  // namespace e2e
