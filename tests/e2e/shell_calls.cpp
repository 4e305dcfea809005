// A hook library for the place tests: once loaded into Tavo's main thread, it
// takes Tavo's SHGetPathFromIDListW and puts Windows' path limit in force.
// Windows converts an item to a path only when the path fits MAX_PATH
// characters with its final NUL, and otherwise returns FALSE ("SHGetPath-
// FromIDListW function", shlobj_core.h; "Maximum Path Length Limitation");
// Wine gives the first MAX_PATH - 1 characters of a longer path and TRUE.
#include <windows.h>

#include <shlobj.h>

#include "tests/e2e/ImportRedirect.h"

#include <string>

namespace {

// The item's whole path, however long: where Wine's answer may be cut (all of
// MAX_PATH - 1 characters), it is built from the parent's path and the name.
std::wstring WholePath(PCIDLIST_ABSOLUTE item) {
  wchar_t cut[MAX_PATH] = {};
  if (!::SHGetPathFromIDListW(item, cut)) return {};
  if (lstrlenW(cut) < MAX_PATH - 1) return cut;
  PWSTR leaf = nullptr;
  if (FAILED(SHGetNameFromIDList(item, SIGDN_PARENTRELATIVEPARSING, &leaf))) return cut;
  const std::wstring name = leaf;
  CoTaskMemFree(leaf);
  PIDLIST_ABSOLUTE parent = ILClone(item);
  if (!parent || !ILRemoveLastID(parent)) {
    ILFree(parent);
    return cut;
  }
  std::wstring whole = WholePath(parent);
  ILFree(parent);
  if (!whole.empty() && whole.back() != L'\\') whole += L'\\';
  return whole + name;
}

BOOL WINAPI LimitedSHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path) {
  if (WholePath(item).size() >= MAX_PATH) {
    if (path) path[0] = L'\0';
    return FALSE;
  }
  return ::SHGetPathFromIDListW(item, path);
}

}  // namespace

// Installed as a CBT hook on Tavo's main thread; its first call there takes
// the call over, before any window, so before any command.
extern "C" __declspec(dllexport) LRESULT CALLBACK TakeShellCalls(int code, WPARAM wParam, LPARAM lParam) {
  static bool taken = false;
  if (!taken) {
    taken = true;
    e2e::KeepLoaded(reinterpret_cast<const void*>(&TakeShellCalls));
    e2e::RedirectImport("SHGetPathFromIDListW", reinterpret_cast<void*>(LimitedSHGetPathFromIDListW));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
