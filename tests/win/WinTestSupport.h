// Real files, folders and a second process for the in-process Win32 tests.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/TestFiles_win.h"

namespace wintest {

using namespace testfiles;

inline std::wstring CurrentDirectory() {
  wchar_t path[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, path);
  return path;
}

inline bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// holder.exe (built beside the tests) keeps path open with no sharing for the
// life of this object: a file that another program holds open.
class FileHolder {
 public:
  explicit FileHolder(const std::wstring& path) {
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    const std::wstring readyName = L"tavo-holder-ready-" + tag, releaseName = L"tavo-holder-release-" + tag;
    ready_ = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
    std::wstring command =
        L"\"" + ProgramFolder() + L"\\holder.exe\" \"" + path + L"\" " + readyName + L" " + releaseName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Its own current directory, so it holds nothing but the file.
    const std::wstring current = ProgramFolder();
    if (!ready_ || !release_ ||
        !CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, current.c_str(),
                        &startup, &process_))
      throw std::runtime_error("cannot start holder.exe");
    const HANDLE either[] = {ready_, process_.hProcess};
    if (WaitForMultipleObjects(2, either, FALSE, 10000) != WAIT_OBJECT_0)
      throw std::runtime_error("holder.exe did not open the file");
  }
  ~FileHolder() {
    if (timer_) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);  // the callback has ended
    SetEvent(release_);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    CloseHandle(ready_);
    CloseHandle(release_);
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  // holder.exe lets go of the file in so many milliseconds, while this
  // process goes on.
  void LetGoIn(DWORD milliseconds) {
    CreateTimerQueueTimer(&timer_, nullptr, Release, release_, milliseconds, 0, WT_EXECUTEONLYONCE);
  }

 private:
  static VOID CALLBACK Release(PVOID event, BOOLEAN) { SetEvent(event); }

  HANDLE timer_ = nullptr;
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  PROCESS_INFORMATION process_{};
};

}  // namespace wintest
