// A folder that nothing may change, not even a program run by root (the tests
// run as root, so clearing write permissions would not stop a write).
#pragma once

#include <windows.h>

#include <string>

#include "tests/e2e/Driver.h"

namespace e2e {

// Makes folder immutable (chattr +i on its Unix path) for the life of this
// object. Wine starts a Unix program given by its path on drive Z:, but its
// process handle cannot be waited on: the Unix side leaves a marker beside
// the folder when done, and this waits for the marker.
class LockedFolder {
 public:
  explicit LockedFolder(const std::wstring& folder);
  ~LockedFolder();
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  // False when the folder could not be locked (chattr missing, or not root).
  bool locked() const { return locked_; }

 private:
  std::string unixPath_;
  std::wstring marker_;
  bool locked_ = false;
};

// Defined here, header only: the test program picks it up by including it.

namespace locked_folder_detail {

// The Unix path of a Windows path, from Wine's own kernel32 export.
inline std::string UnixPath(const std::wstring& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!convert) return {};
  char* unix = convert(path.c_str());
  if (!unix) return {};
  std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

inline bool RunShell(const std::string& script) {
  std::wstring command = L"/bin/sh -c \"" + std::wstring(script.begin(), script.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace locked_folder_detail

inline LockedFolder::LockedFolder(const std::wstring& folder)
    : unixPath_(locked_folder_detail::UnixPath(folder)), marker_(folder + L".locked") {
  if (unixPath_.empty() || unixPath_.find('\'') != std::string::npos) return;
  const std::string quoted = "'" + unixPath_ + "'", marker = "'" + unixPath_ + ".locked'";
  if (!locked_folder_detail::RunShell("chattr +i " + quoted + " && touch " + marker)) return;
  locked_ = WaitUntil([&] { return PathExists(marker_); });
}

inline LockedFolder::~LockedFolder() {
  if (!locked_) return;
  const std::string quoted = "'" + unixPath_ + "'", marker = "'" + unixPath_ + ".locked'";
  if (locked_folder_detail::RunShell("chattr -i " + quoted + " && rm " + marker))
    WaitUntil([&] { return !PathExists(marker_); });
}

}  // namespace e2e
