// A hook library for the save tests: once loaded into Tavo's main thread, it
// takes the file calls Tavo.exe imports and
//  - with TAVO_TEST_MAX_PATH set, refuses every path of MAX_PATH characters or
//    more that lacks the "\\?\" prefix, with ERROR_PATH_NOT_FOUND, as Windows
//    does for a program whose manifest does not declare longPathAware
//    (Microsoft, "Maximum Path Length Limitation"); Wine takes any length;
//  - answers the first ReplaceFileW with the error in TAVO_TEST_REPLACE_ERROR,
//    leaving the files as Windows documents for that error (without one, the
//    system's replace runs);
//  - holds files as other programs do, named by TAVO_TEST_HOLD: "replacement",
//    "backup" or "both" right after that replace, opened as a scanner does,
//    sharing reading and writing but not deletion, which blocks their move and
//    their deletion; "new" likewise, the file Tavo moves into place, right
//    before its first move or replace; "target" as an indexer does, sharing
//    everything, the file Tavo first opens exclusively, right before that
//    open. It lets go after TAVO_TEST_HOLD_MS milliseconds, or holds them
//    until Tavo ends;
//  - with TAVO_TEST_UNSEEN set, refuses the first look (GetFileAttributesW) at
//    the replaced file after a failed replace, as a network folder may;
//  - writes each CreateFileW, ReplaceFileW, MoveFileExW and DeleteFileW, with
//    what was asked and the error it ended with, and each refused path, to
//    the UTF-16 file named by TAVO_TEST_CALL_LOG.
#include <windows.h>

#include <string>
#include <utility>

#include "tests/e2e/ImportRedirect.h"

namespace {

std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

void Log(const std::wstring& line) {
  const std::wstring path = Environment(L"TAVO_TEST_CALL_LOG");
  if (path.empty()) return;
  const HANDLE log = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\n";
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(log);
}

std::wstring Hex(DWORD value) {
  wchar_t text[16];
  wsprintfW(text, L"%08lx", static_cast<unsigned long>(value));
  return text;
}

std::wstring Or(LPCWSTR name) { return name ? name : L"(none)"; }

bool replaceFailed = false;
std::wstring failedReplaced;
bool unseen = false;

// The outcome of a call for the log: 0, or the error it left.
std::wstring Outcome(BOOL ok) { return ok ? L"0" : std::to_wstring(GetLastError()); }

// Windows' limit for a program that is not long-path aware: a path, made full
// as the system makes it, of MAX_PATH characters or more (the terminating NUL
// is one of the 260) is refused unless it has the extended-length prefix.
// Directories leave room for an 8.3 name: MAX_PATH minus 12 (same page).
bool RefusedByPathLimit(const wchar_t* call, LPCWSTR name, DWORD limit = MAX_PATH) {
  if (!name || Environment(L"TAVO_TEST_MAX_PATH").empty() || wcsncmp(name, L"\\\\?\\", 4) == 0) return false;
  const DWORD full = GetFullPathNameW(name, 0, nullptr, nullptr);  // with its NUL
  if (full == 0 || full - 1 < limit) return false;
  Log(L"too long\t" + std::wstring(call) + L"\t" + name);
  SetLastError(ERROR_PATH_NOT_FOUND);
  return true;
}

// The files other programs hold; a timer closes them when the hold has a length.
struct Held {
  HANDLE files[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE timer = nullptr;
};
Held held;  // until Tavo ends, unless the timer lets go first
enum Slot { kReplacement, kBackup, kBefore };

VOID CALLBACK LetGo(PVOID, BOOLEAN) {
  for (HANDLE& file : held.files)
    if (file != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(file, INVALID_HANDLE_VALUE));
  Log(L"let go");
}

constexpr DWORD kAsAScanner = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAsAnIndexer = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void HoldOne(Slot slot, LPCWSTR path, DWORD share) {
  if (!path) return;
  held.files[slot] = ::CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Log(L"held\t" + std::wstring(path) + L"\t" + Outcome(held.files[slot] != INVALID_HANDLE_VALUE));
}

void LetGoInTime() {
  const DWORD milliseconds = wcstoul(Environment(L"TAVO_TEST_HOLD_MS").c_str(), nullptr, 10);
  if (milliseconds && !held.timer)
    CreateTimerQueueTimer(&held.timer, nullptr, LetGo, nullptr, milliseconds, 0, WT_EXECUTEONLYONCE);
}

void Hold(LPCWSTR replacement, LPCWSTR backup) {
  const std::wstring which = Environment(L"TAVO_TEST_HOLD");
  if (which == L"replacement" || which == L"both") HoldOne(kReplacement, replacement, kAsAScanner);
  if (which == L"backup" || which == L"both") HoldOne(kBackup, backup, kAsAScanner);
  if (which == L"replacement" || which == L"backup" || which == L"both") LetGoInTime();
}

// The first time Tavo does what `when` names ("new": moves a file into place,
// "target": opens a file exclusively), path is held first.
void HoldBefore(const wchar_t* when, LPCWSTR path, DWORD share) {
  static bool taken = false;
  if (taken || !path || Environment(L"TAVO_TEST_HOLD") != when) return;
  taken = true;
  HoldOne(kBefore, path, share);
  LetGoInTime();
}

HANDLE WINAPI LoggedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  Log(L"CreateFileW\t" + Hex(disposition) + L"\t" + Hex(flagsAndAttributes) + L"\t" + Or(name));
  if (RefusedByPathLimit(L"CreateFileW", name)) return INVALID_HANDLE_VALUE;
  if (share == 0 && disposition == OPEN_EXISTING) HoldBefore(L"target", name, kAsAnIndexer);
  return ::CreateFileW(name, access, share, security, disposition, flagsAndAttributes, templateFile);
}

// The state ReplaceFileW documents for each failure. 1176: with a backup name
// both files keep theirs, without one the replaced file is gone. 1177: the
// replaced file has moved to the backup name (or another name) and the
// replacement keeps its own. 1175 and any other: both keep their names and
// there is no backup.
void LeaveAsDocumented(DWORD error, LPCWSTR replaced, LPCWSTR backup) {
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && !backup) DeleteFileW(replaced);
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
    MoveFileW(replaced, backup ? backup : (std::wstring(replaced) + L"~replaced").c_str());
}

BOOL WINAPI FailingReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                                LPVOID reserved) {
  const DWORD error = wcstoul(Environment(L"TAVO_TEST_REPLACE_ERROR").c_str(), nullptr, 10);
  Log(L"ReplaceFileW\t" + Or(replaced) + L"\t" + Or(replacement) + L"\t" + Or(backup));
  if (RefusedByPathLimit(L"ReplaceFileW", replaced) || RefusedByPathLimit(L"ReplaceFileW", replacement) ||
      RefusedByPathLimit(L"ReplaceFileW", backup))
    return FALSE;
  HoldBefore(L"new", replacement, kAsAScanner);
  if (replaceFailed) return ::ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
  replaceFailed = true;
  if (error == 0) {
    const BOOL ok = ::ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
    const DWORD result = GetLastError();
    Log(L"replaced\t" + Outcome(ok));
    Hold(replacement, backup);
    SetLastError(result);
    return ok;
  }
  failedReplaced = replaced;
  LeaveAsDocumented(error, replaced, backup);
  Log(L"failed\t" + std::to_wstring(error));
  Hold(replacement, backup);
  SetLastError(error);
  return FALSE;
}

DWORD WINAPI UnseenOnceGetFileAttributesW(LPCWSTR name) {
  if (RefusedByPathLimit(L"GetFileAttributesW", name)) return INVALID_FILE_ATTRIBUTES;
  if (!unseen && !failedReplaced.empty() && name && !Environment(L"TAVO_TEST_UNSEEN").empty() &&
      lstrcmpiW(name, failedReplaced.c_str()) == 0) {
    unseen = true;
    Log(L"unseen\t" + failedReplaced);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_FILE_ATTRIBUTES;
  }
  return ::GetFileAttributesW(name);
}

BOOL WINAPI LoggedMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  BOOL ok = FALSE;
  if (!RefusedByPathLimit(L"MoveFileExW", from) && !RefusedByPathLimit(L"MoveFileExW", to)) {
    HoldBefore(L"new", from, kAsAScanner);
    ok = ::MoveFileExW(from, to, flags);
  }
  const DWORD error = GetLastError();
  Log(L"MoveFileExW\t" + Or(from) + L"\t" + Or(to) + L"\t" + Outcome(ok));
  SetLastError(error);
  return ok;
}

BOOL WINAPI LoggedDeleteFileW(LPCWSTR name) {
  const BOOL ok = !RefusedByPathLimit(L"DeleteFileW", name) && ::DeleteFileW(name);
  const DWORD error = GetLastError();
  Log(L"DeleteFileW\t" + Or(name) + L"\t" + Outcome(ok));
  SetLastError(error);
  return ok;
}

BOOL WINAPI LimitedCreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
  return !RefusedByPathLimit(L"CreateDirectoryW", name, MAX_PATH - 12) && ::CreateDirectoryW(name, security);
}

BOOL WINAPI LimitedSetCurrentDirectoryW(LPCWSTR name) {
  return !RefusedByPathLimit(L"SetCurrentDirectoryW", name) && ::SetCurrentDirectoryW(name);
}

BOOL WINAPI LimitedGetDiskFreeSpaceExW(LPCWSTR name, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                       PULARGE_INTEGER free) {
  return !RefusedByPathLimit(L"GetDiskFreeSpaceExW", name) && ::GetDiskFreeSpaceExW(name, available, total, free);
}

BOOL WINAPI LimitedGetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  return !RefusedByPathLimit(L"GetFileAttributesExW", name) && ::GetFileAttributesExW(name, level, info);
}

HANDLE WINAPI LimitedFindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW found) {
  return RefusedByPathLimit(L"FindFirstFileW", name) ? INVALID_HANDLE_VALUE : ::FindFirstFileW(name, found);
}

// Points the program's import of name at replacement, and says so in the log.
void Redirect(const char* name, void* replacement) {
  if (e2e::RedirectImport(name, replacement)) Log(L"redirected\t" + std::wstring(name, name + lstrlenA(name)));
}

}  // namespace

// Installed as a CBT hook on Tavo's main thread; its first call there takes
// the file calls over, before any window, so before any command.
extern "C" __declspec(dllexport) LRESULT CALLBACK TakeFileCalls(int code, WPARAM wParam, LPARAM lParam) {
  static bool taken = false;
  if (!taken) {
    taken = true;
    // Tavo's calls lead here from now on: the library stays until it ends.
    e2e::KeepLoaded(reinterpret_cast<const void*>(&TakeFileCalls));
    Redirect("CreateFileW", reinterpret_cast<void*>(LoggedCreateFileW));
    Redirect("ReplaceFileW", reinterpret_cast<void*>(FailingReplaceFileW));
    Redirect("MoveFileExW", reinterpret_cast<void*>(LoggedMoveFileExW));
    Redirect("DeleteFileW", reinterpret_cast<void*>(LoggedDeleteFileW));
    Redirect("GetFileAttributesW", reinterpret_cast<void*>(UnseenOnceGetFileAttributesW));
    Redirect("CreateDirectoryW", reinterpret_cast<void*>(LimitedCreateDirectoryW));
    Redirect("SetCurrentDirectoryW", reinterpret_cast<void*>(LimitedSetCurrentDirectoryW));
    Redirect("GetDiskFreeSpaceExW", reinterpret_cast<void*>(LimitedGetDiskFreeSpaceExW));
    Redirect("GetFileAttributesExW", reinterpret_cast<void*>(LimitedGetFileAttributesExW));
    Redirect("FindFirstFileW", reinterpret_cast<void*>(LimitedFindFirstFileW));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
