#include "ZEV/Files_win.h"

#include <algorithm>
#include <utility>

#include "ZEV/Ansi_win.h"
#include "ZEV/Handles_win.h"
#include "ZEV/SafeWrite_win.h"
#include "ZEV/Win32Error.h"

bool IsDriveReady(const std::wstring& path) {
  if (path.empty()) return false;
  const wchar_t c = (path[0] >= L'a' && path[0] <= L'z') ? wchar_t(path[0] - L'a' + L'A') : path[0];
  if (c < L'A' || c > L'Z') return c == L'\\';  // rooted and network paths: no test
  const std::wstring root{c, L':', L'\\'};
  // An empty removable drive must not raise the system's "insert a disk" box.
  ScopedErrorMode quiet(SEM_FAILCRITICALERRORS);
  ULARGE_INTEGER total{};
  return GetDiskFreeSpaceExW(root.c_str(), nullptr, &total, nullptr) != FALSE;
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExistsOnReadyDrive(const std::wstring& path) { return IsDriveReady(path) && FileExists(path); }

std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    ThrowLastErrorIf(length == 0);
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\'));
}

std::string ReadToEnd(HANDLE file, size_t limit, const std::wstring& context) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < limit) {
    DWORD got = 0;
    ThrowLastErrorIf(!ReadFile(file, buffer, sizeof buffer, &got, nullptr), context);
    if (got == 0) break;
    bytes.append(buffer, std::min<size_t>(got, limit - bytes.size()));
  }
  return bytes;
}

std::string EncodeLines(const std::vector<std::wstring>& lines, TextEncoding encoding) {
  if (encoding != TextEncoding::Ansi) return EncodeUnicodeLines(lines, encoding);
  std::wstring text;
  for (const auto& line : lines) text += line + L"\r\n";
  return TextToAnsi(text);
}

namespace {

// True when a file is at path that cannot be opened exclusively: another
// program holds it open, or it may not be read. An indexer's or a scanner's
// brief hold, which refuses this open even when it shares everything, is
// waited out.
bool HeldOrUnreadable(const std::wstring& path) {
  HeldFileWait wait;
  for (;;) {
    const UniqueFile exclusive(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = GetLastError();
    if (exclusive.valid() || !FileExistsOnReadyDrive(path)) return false;
    if (!wait.Again(error)) return true;
  }
}

}  // namespace

bool SaveStringsGuarded(const std::vector<std::wstring>& lines, const std::wstring& path, TextEncoding encoding,
                        std::vector<LeftFile>* left) {
  // A file that another program holds open (or that may not be read) is left alone.
  const bool ok = !HeldOrUnreadable(path);
  if (ok) {
    std::vector<LeftFile> stayed = WriteFileReplacing(path, EncodeLines(lines, encoding));
    if (left) *left = std::move(stayed);
  }
  SetCurrentDirectoryW(ExecutableFolder().c_str());
  return ok;
}
