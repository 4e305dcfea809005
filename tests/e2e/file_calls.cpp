// A hook library for the replace-failure tests: once loaded into Tavo's main
// thread, it takes the file calls Tavo.exe imports and
//  - answers the first ReplaceFileW with the error in TAVO_TEST_REPLACE_ERROR,
//    leaving the files as Windows documents for that error (without one, the
//    system's replace runs);
//  - right after that call, opens the files TAVO_TEST_HOLD names (replacement,
//    backup or both) as a scanner does, sharing reading and writing but not
//    deletion, which blocks their move and their deletion; it lets go after
//    TAVO_TEST_HOLD_MS milliseconds, or holds them until Tavo ends;
//  - with TAVO_TEST_UNSEEN set, refuses the first look (GetFileAttributesW) at
//    the replaced file after a failed replace, as a network folder may;
//  - writes each CreateFileW, ReplaceFileW, MoveFileExW and DeleteFileW, with
//    what was asked and the error it ended with, to the UTF-16 file named by
//    TAVO_TEST_CALL_LOG.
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

HANDLE WINAPI LoggedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  Log(L"CreateFileW\t" + Hex(disposition) + L"\t" + Hex(flagsAndAttributes) + L"\t" + Or(name));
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

// The files a scanner holds; a timer closes them when the hold has a length.
struct Held {
  HANDLE files[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE timer = nullptr;
};

VOID CALLBACK LetGo(PVOID context, BOOLEAN) {
  auto* held = static_cast<Held*>(context);
  for (HANDLE& file : held->files)
    if (file != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(file, INVALID_HANDLE_VALUE));
  Log(L"let go");
}

void HoldOne(Held& held, int slot, LPCWSTR path) {
  if (!path) return;
  held.files[slot] = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  Log(L"held\t" + std::wstring(path) + L"\t" + Outcome(held.files[slot] != INVALID_HANDLE_VALUE));
}

void Hold(LPCWSTR replacement, LPCWSTR backup) {
  const std::wstring which = Environment(L"TAVO_TEST_HOLD");
  if (which.empty()) return;
  static Held held;  // until Tavo ends, unless the timer lets go first
  if (which == L"replacement" || which == L"both") HoldOne(held, 0, replacement);
  if (which == L"backup" || which == L"both") HoldOne(held, 1, backup);
  const DWORD milliseconds = wcstoul(Environment(L"TAVO_TEST_HOLD_MS").c_str(), nullptr, 10);
  if (milliseconds) CreateTimerQueueTimer(&held.timer, nullptr, LetGo, &held, milliseconds, 0, WT_EXECUTEONLYONCE);
}

BOOL WINAPI FailingReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                                LPVOID reserved) {
  const DWORD error = wcstoul(Environment(L"TAVO_TEST_REPLACE_ERROR").c_str(), nullptr, 10);
  Log(L"ReplaceFileW\t" + Or(replaced) + L"\t" + Or(replacement) + L"\t" + Or(backup));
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
  const BOOL ok = ::MoveFileExW(from, to, flags);
  const DWORD error = GetLastError();
  Log(L"MoveFileExW\t" + Or(from) + L"\t" + Or(to) + L"\t" + Outcome(ok));
  SetLastError(error);
  return ok;
}

BOOL WINAPI LoggedDeleteFileW(LPCWSTR name) {
  const BOOL ok = ::DeleteFileW(name);
  const DWORD error = GetLastError();
  Log(L"DeleteFileW\t" + Or(name) + L"\t" + Outcome(ok));
  SetLastError(error);
  return ok;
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
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
