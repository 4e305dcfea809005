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

// A new, empty file with a short name of its own in the target's folder, so
// that the final move stays on one volume. It is deleted unless kept; as it is
// open without sharing, its handle is closed first, on every path.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::wstring& target) {
    const std::wstring folder = FolderPartOf(target);
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 100; ++attempt, seed = seed * 1103515245u + 12345u) {
      wchar_t suffix[16];
      wsprintfW(suffix, L"%08lx", static_cast<unsigned long>(seed));
      path_ = folder + L"~tavo" + suffix + L".tmp";
      file_.reset(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr));
      if (file_) return;
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) throw Win32Error(error, target);
    }
    throw Win32Error(ERROR_FILE_EXISTS, target);
  }
  ~TemporaryFile() {
    file_.reset();
    if (!kept_) DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  HANDLE handle() const { return file_.get(); }
  const std::wstring& path() const { return path_; }
  void close() { file_.reset(); }
  void keep() { kept_ = true; }

 private:
  std::wstring path_;
  UniqueFile file_;
  bool kept_ = false;
};

void WriteAll(HANDLE file, const std::string& bytes, const std::wstring& target) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ThrowLastErrorIf(!WriteFile(file, bytes.data() + done, chunk, &written, nullptr), target);
    // A write that takes nothing and says nothing would loop for ever; the
    // last error is not set by it, so it is named here.
    if (written == 0) throw Win32Error(ERROR_WRITE_FAULT, target);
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

  TemporaryFile temporary(path);
  WriteAll(temporary.handle(), bytes, path);
  temporary.close();

  const BOOL moved = exists ? ReplaceFileW(path.c_str(), temporary.path().c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                            : MoveFileExW(temporary.path().c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
  ThrowLastErrorIf(!moved, path);
  temporary.keep();
}
