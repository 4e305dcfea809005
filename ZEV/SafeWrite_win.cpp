#include "ZEV/SafeWrite_win.h"

#include <windows.h>

#include <algorithm>

#include "ZEV/Handles_win.h"
#include "ZEV/Win32Error.h"

namespace {

// The folder part of path, with its separator; empty for a bare name.
std::wstring FolderPartOf(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

enum class Presence { Present, Absent, Unknown };

// Absent only when the system says there is no such file; a file it cannot
// look at for the moment (access denied, a network folder's error) is Unknown.
Presence Look(const std::wstring& path) {
  if (Exists(path)) return Presence::Present;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Presence::Absent : Presence::Unknown;
}

constexpr ULONGLONG kHeldFileWaitMs = 2000;
constexpr DWORD kHeldFilePollMs = 50;

// True once no file is at path.
bool DeleteWaitingWhileHeld(const std::wstring& path) {
  HeldFileWait wait;
  for (;;) {
    if (DeleteFileW(path.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (!wait.Again(error)) return false;
  }
}

// The side files that stay, for the caller to name.
class LeftFiles {
 public:
  // For a side file that holds no copy anyone needs.
  void remove(const std::wstring& path, bool holdsOldBytes) {
    if (!DeleteWaitingWhileHeld(path)) keep(path, holdsOldBytes);
  }
  void keep(const std::wstring& path, bool holdsOldBytes) { files_.push_back({path, holdsOldBytes}); }
  const std::vector<LeftFile>& files() const { return files_; }

 private:
  std::vector<LeftFile> files_;
};

bool HasPrefix(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// path made full as the system makes it; "" stands for the current directory.
std::wstring FullPath(const std::wstring& path, const std::wstring& target) {
  const wchar_t* name = path.empty() ? L"." : path.c_str();
  for (DWORD size = GetFullPathNameW(name, 0, nullptr, nullptr);;) {
    ThrowLastErrorIf(size == 0, target);
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(name, size, full.data(), nullptr);
    ThrowLastErrorIf(length == 0, target);
    if (length < size) return full.substr(0, length);
    size = length;
  }
}

// The extended-length form of a full path, which no length limit refuses and
// which the system takes as it is.
std::wstring ExtendedLength(const std::wstring& full) {
  if (HasPrefix(full, L"\\\\?\\") || HasPrefix(full, L"\\\\.\\")) return full;
  if (HasPrefix(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

constexpr size_t kSideNameLength = 17;  // ~tavoXXXXXXXX.tmp

// The target's folder, in folder form, as the system resolves the target's
// path. A program that does not declare itself long-path aware has every path
// of MAX_PATH characters or more refused, yet a short target may stand where
// a side name's path passes that: there the side files take the
// extended-length form, so that whatever the target's own path is allowed,
// theirs is too.
std::wstring SideFolder(const std::wstring& target) {
  const std::wstring part = FolderPartOf(target);
  if (HasPrefix(part, L"\\\\?\\")) return part;
  std::wstring folder = FullPath(part, target);
  if (folder.back() != L'\\') folder += L'\\';
  return folder.size() + kSideNameLength < MAX_PATH ? folder : ExtendedLength(folder);
}

// Short names of Tavo's own in the target's folder, so that every move stays on
// one volume. Each call gives the next candidate.
class SideNames {
 public:
  explicit SideNames(const std::wstring& target)
      : folder_(SideFolder(target)), seed_(GetTickCount() ^ (GetCurrentProcessId() << 16)) {}
  std::wstring Next() {
    wchar_t suffix[16];
    wsprintfW(suffix, L"%08lx", static_cast<unsigned long>(seed_));
    seed_ = seed_ * 1103515245u + 12345u;
    return folder_ + L"~tavo" + suffix + L".tmp";
  }
  static constexpr int kAttempts = 100;

 private:
  std::wstring folder_;
  DWORD seed_;
};

// A new, empty file beside the target, open without sharing until closed.
// It is made as a plain file: a new target keeps the attributes of the file
// moved into its place, and a temporary one would stay marked so for good.
// Until it is moved in, dismissed or kept, it is deleted with the object.
class TemporaryFile {
 public:
  TemporaryFile(const std::wstring& target, SideNames& names) {
    for (int attempt = 0; attempt < SideNames::kAttempts; ++attempt) {
      path_ = names.Next();
      file_.reset(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_) return;
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) throw Win32Error(error, target);
    }
    throw Win32Error(ERROR_FILE_EXISTS, target);
  }
  ~TemporaryFile() {
    file_.reset();
    if (!settled_) DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  HANDLE handle() const { return file_.get(); }
  const std::wstring& path() const { return path_; }
  void close() { file_.reset(); }
  void movedIn() { settled_ = true; }
  // Its bytes are not wanted: deleted, or named where it is held.
  void dismiss(LeftFiles& left) {
    if (settled_) return;
    close();
    settled_ = true;
    left.remove(path_, false);
  }
  // Its bytes may be the only copy of the new content.
  void keep(LeftFiles& left) {
    settled_ = true;
    left.keep(path_, false);
  }

 private:
  std::wstring path_;
  UniqueFile file_;
  bool settled_ = false;
};

// A name beside the target that no file has now: the replaced file goes there
// for the moment of the swap, so that a failed swap never takes it away.
std::wstring FreeBackupName(const std::wstring& target, SideNames& names) {
  for (int attempt = 0; attempt < SideNames::kAttempts; ++attempt) {
    std::wstring name = names.Next();
    if (!Exists(name)) return name;
  }
  throw Win32Error(ERROR_FILE_EXISTS, target);
}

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

// A move needs the file opened for deletion, which a scanner's handle that
// does not share deletion refuses for a moment.
bool MoveInto(const std::wstring& from, const std::wstring& target) {
  HeldFileWait wait;
  while (!MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
    if (!wait.Again(GetLastError())) return false;
  return true;
}

// After a failed ReplaceFileW, whatever state the call left behind: the target
// ends with its new bytes (returns) or its old ones (throws the error). A side
// file goes only when the target positively holds one of the copies; where the
// target's state is unknown, the moves are tried, as they fail harmlessly
// where a file is there. Where both fail, both side files stay.
void Recover(const std::wstring& target, TemporaryFile& temporary, const std::wstring& backup, DWORD error,
             LeftFiles& left) {
  if (Look(target) == Presence::Present) {
    // The swap did not happen; the backup name, free before, holds at most a copy.
    left.remove(backup, true);
    throw Win32Error(error, target);
  }
  // The old file may stand under the backup name: the new bytes take its place...
  if (MoveInto(temporary.path(), target)) {
    temporary.movedIn();
    left.remove(backup, true);
    return;
  }
  // ...or else the old ones go back.
  if (MoveInto(backup, target)) throw Win32Error(error, target);
  if (Look(backup) != Presence::Absent) left.keep(backup, true);
  temporary.keep(left);
  throw Win32Error(error, target);
}

void ReplaceExisting(const std::wstring& target, TemporaryFile& temporary, SideNames& names, LeftFiles& left) {
  const std::wstring backup = FreeBackupName(target, names);
  // The replace opens the new file with no sharing at all, and the target for
  // deletion. Refused so (a sharing violation, access denied), it has moved
  // nothing, and no backup exists: it may simply be tried again.
  HeldFileWait wait;
  while (!ReplaceFileW(target.c_str(), temporary.path().c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) {
    const DWORD error = GetLastError();
    if (!wait.Again(error)) return Recover(target, temporary, backup, error, left);
  }
  temporary.movedIn();
  left.remove(backup, true);
}

void PutInPlace(const std::wstring& target, TemporaryFile& temporary, bool replacing, SideNames& names,
                LeftFiles& left) {
  if (replacing) return ReplaceExisting(target, temporary, names, left);
  ThrowLastErrorIf(!MoveInto(temporary.path(), target), target);
  temporary.movedIn();
}

}  // namespace

HeldFileWait::HeldFileWait() : deadline_(GetTickCount64() + kHeldFileWaitMs) {}

bool HeldFileWait::Again(unsigned long error) {
  const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
  if (held && GetTickCount64() < deadline_) {
    Sleep(kHeldFilePollMs);
    return true;
  }
  SetLastError(error);
  return false;
}

std::vector<LeftFile> WriteFileReplacing(const std::wstring& path, const std::string& bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // What a plain overwrite would refuse stays refused.
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    throw Win32Error(ERROR_ACCESS_DENIED, path);

  SideNames names(path);
  TemporaryFile temporary(path, names);
  LeftFiles left;
  try {
    WriteAll(temporary.handle(), bytes, path);
    temporary.close();
    PutInPlace(path, temporary, exists, names, left);
  } catch (const Win32Error& error) {
    temporary.dismiss(left);
    throw WriteError(error, left.files());
  }
  return left.files();
}
