#include "tests/e2e/RunSettings.h"

#include <windows.h>

#include "tests/common/TestFiles_win.h"

namespace e2e {

namespace {

std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return L"";
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

}  // namespace

std::wstring TavoExePath() {
  const std::wstring chosen = Environment(L"TAVO_EXE");
  return chosen.empty() ? testfiles::ProgramFolder() + L"\\Tavo.exe" : chosen;
}

std::chrono::milliseconds Stretched(std::chrono::milliseconds timeout) {
  static const long scale = [] {
    const long value = wcstol(Environment(L"TAVO_TIMEOUT_SCALE").c_str(), nullptr, 10);
    return value > 1 ? value : 1L;
  }();
  return timeout * scale;
}

}  // namespace e2e
