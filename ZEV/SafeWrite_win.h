// Replacing a file's content in one step.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ZEV/Win32Error.h"

// A file of the write's own that stays beside the target, and whose bytes it
// holds: the target's bytes from before the write, or the new ones.
struct LeftFile {
  std::wstring path;
  bool holdsOldBytes;
};

// A failed write, and the files of its own it had to leave beside the target.
class WriteError : public Win32Error {
 public:
  WriteError(const Win32Error& cause, std::vector<LeftFile> left) : Win32Error(cause), left_(std::move(left)) {}
  const std::vector<LeftFile>& left() const { return left_; }

 private:
  std::vector<LeftFile> left_;
};

// Waits out a brief hold of another program on a file: a scanner, an indexer
// or a sync client that opens a file just closed or renamed lets go of it
// within a fraction of a second. The window does not answer while Tavo waits,
// so each wait stays short (2 s); a hold that outlasts it is reported.
class HeldFileWait {
 public:
  HeldFileWait();
  // After a pause, true while error (the failed call's) says the file is held
  // and the wait has time left; else false, with error as the last error.
  bool Again(unsigned long error);

 private:
  unsigned long long deadline_;
};

// Writes bytes beside path and then puts them in its place in one step. When
// that fails, path keeps its old bytes and Win32Error is thrown (WriteError
// once the side file exists). A side file is deleted only where it is sure to
// hold no copy that is needed; one that another program holds open is waited
// for a moment, as is a file held when it is moved into place. The side files
// are named so that the system takes their paths wherever it takes path's.
// Whatever stays is returned, or named by the WriteError: a held file, or both
// side files when path can take back neither the old nor the new bytes, as
// they hold the only copies. A new file gets the attributes of any plainly
// created file.
[[nodiscard]] std::vector<LeftFile> WriteFileReplacing(const std::wstring& path, const std::string& bytes);
