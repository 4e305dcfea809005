#include <algorithm>

#include "ZEV/Handles_win.h"
#include "ZEV/Win32Error.h"
#include "ZEV/ZEV.h"

namespace {

// The folder part of path, with its separator; empty for a bare name.
std::wstring FolderPartOf(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// Deletes the temporary file unless it has been moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::wstring& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::wstring path_;
  bool kept_ = false;
};

// A new, empty file with a short name of its own in the target's folder, so
// that the final move stays on one volume.
UniqueFile CreateFileBeside(const std::wstring& target, std::wstring& created) {
  const std::wstring folder = FolderPartOf(target);
  DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 100; ++attempt, seed = seed * 1103515245u + 12345u) {
    wchar_t suffix[16];
    wsprintfW(suffix, L"%08lx", static_cast<unsigned long>(seed));
    created = folder + L"~tavo" + suffix + L".tmp";
    UniqueFile file(CreateFileW(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (file) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) throw Win32Error(error, target);
  }
  throw Win32Error(ERROR_FILE_EXISTS, target);
}

void WriteAll(HANDLE file, const std::string& bytes, const std::wstring& target) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ThrowLastErrorIf(!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0, target);
    done += written;
  }
  ThrowLastErrorIf(!FlushFileBuffers(file), target);
}

}  // namespace

void WriteFileReplacing(const std::wstring& path, const std::string& bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // What a plain overwrite would refuse stays refused.
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    throw Win32Error(ERROR_ACCESS_DENIED, path);

  std::wstring temporaryPath;
  UniqueFile file = CreateFileBeside(path, temporaryPath);
  TemporaryFile temporary(temporaryPath);
  WriteAll(file.get(), bytes, path);
  file.reset();

  const BOOL moved = exists ? ReplaceFileW(path.c_str(), temporary.path().c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                            : MoveFileExW(temporary.path().c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
  ThrowLastErrorIf(!moved, path);
  temporary.keep();
}
