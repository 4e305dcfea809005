// A drive that is really full: a small tmpfs, mounted in the session's own
// mount namespace (the sandbox's root may mount there and nowhere else), given
// to Wine as a drive letter, and filled by this test until a write fails.
// Made and removed by the object, also when a test fails; a link the prefix
// had for the letter is put back. A test process stopped before its
// destructor runs (Ctrl+C, a timeout) leaves nothing: the mount goes with the
// session's namespace and the link with its prefix.
#pragma once

#include <windows.h>

#include <string>

#include "tests/e2e/Driver.h"
#include "tests/e2e/UnixShell.h"

namespace e2e {

class FullDrive {
 public:
  // Mounts the file system on a fresh folder and maps letter to it; check
  // mounted() before use. Nothing is filled yet.
  explicit FullDrive(wchar_t letter);
  // Unmounts once nothing holds a file on it any more.
  ~FullDrive();
  FullDrive(const FullDrive&) = delete;
  FullDrive& operator=(const FullDrive&) = delete;

  // True once the drive is there; why() says why it is not.
  bool mounted() const { return mounted_; }
  // True when the machine cannot mount a file system (not root, no tmpfs).
  bool refused() const { return refused_; }
  const std::string& why() const { return why_; }
  // The drive's root, as "T:\".
  std::wstring root() const { return std::wstring(1, letter_) + L":\\"; }
  // Writes into one file until the system refuses; the error of the refused
  // write (ERROR_DISK_FULL when the drive is full).
  DWORD Fill();

 private:
  // Runs a shell script as root on the Unix side and waits until it is done
  // (Wine cannot wait on a Unix process: the script leaves a marker).
  bool RunAndWait(const std::string& script);
  // The command that puts the letter's link back as it was.
  std::string RestoreLink() const;

  wchar_t letter_;
  TestFolder mountPoint_;
  std::string unixMountPoint_;
  std::string driveLink_;
  std::string formerLink_;  // where the letter's link pointed before; empty: none
  bool mounted_ = false;
  bool refused_ = false;
  std::string why_;
};

// Defined here, header only: the test program picks it up by including it.

inline bool FullDrive::RunAndWait(const std::string& script) {
  const std::wstring marker = mountPoint_.path() + L".done";
  if (!StartUnixShell("(" + script + "); touch '" + unixMountPoint_ + ".done'")) return false;
  const bool done = WaitUntil([&] { return PathExists(marker); });
  DeleteFileW(marker.c_str());
  return done;
}

inline std::string FullDrive::RestoreLink() const {
  if (formerLink_.empty()) return "rm -f '" + driveLink_ + "'";
  return "ln -sfn '" + formerLink_ + "' '" + driveLink_ + "'";
}

inline FullDrive::FullDrive(wchar_t letter) : letter_(letter) {
  unixMountPoint_ = UnixPath(mountPoint_.path());
  // Drive letters are links in the prefix's dosdevices folder, where c: is.
  std::string driveC = UnixPath(L"C:\\");
  while (!driveC.empty() && driveC.back() == '/') driveC.pop_back();
  const size_t slash = driveC.find_last_of('/');
  if (unixMountPoint_.empty() || slash == std::string::npos) {
    why_ = "no Unix paths: not running under Wine";
    return;
  }
  std::string devices = driveC.substr(0, slash);
  if (devices.size() < 11 || devices.compare(devices.size() - 11, 11, "/dosdevices") != 0) devices += "/dosdevices";
  driveLink_ = devices + "/" + static_cast<char>(towlower(letter)) + ":";
  if (unixMountPoint_.find('\'') != std::string::npos || driveLink_.find('\'') != std::string::npos) {
    why_ = "a quote in a Unix path";
    return;
  }
  const std::wstring failed = mountPoint_.path() + L".failed";
  const std::string failedUnix = unixMountPoint_ + ".failed";
  const std::wstring former = mountPoint_.path() + L".former";
  const std::string link = "'" + driveLink_ + "'", point = "'" + unixMountPoint_ + "'";
  const std::string formerUnix = "'" + unixMountPoint_ + ".former'";
  // No double quote in the script: it travels inside one on the command line.
  std::string script = "readlink " + link + " >" + formerUnix + "; ";
  script += "mount -t tmpfs -o size=96k,mode=0700 tmpfs " + point + " 2>'" + failedUnix + "' && rm '" + failedUnix +
            "' && ln -sfn " + point + " " + link;
  if (!RunAndWait(script)) {
    why_ = "the shell did not answer";
    return;
  }
  formerLink_ = ReadFileBytes(former);
  DeleteFileW(former.c_str());
  while (!formerLink_.empty() && formerLink_.back() == '\n') formerLink_.pop_back();
  if (formerLink_.find('\'') != std::string::npos) {
    why_ = "a quote in the drive's former link";
    return;
  }
  if (PathExists(failed)) {
    const std::string error = ReadFileBytes(failed);
    DeleteFileW(failed.c_str());
    why_ = "mount -t tmpfs failed (root of the session's namespaces and tmpfs are needed): " + error;
    refused_ = true;
    RunAndWait(RestoreLink());
    return;
  }
  mounted_ = PathExists(root());
  if (!mounted_) why_ = "the drive letter did not appear";
}

inline FullDrive::~FullDrive() {
  if (driveLink_.empty()) return;
  // Lazily as a last resort, so that a handle left open by a failed test does
  // not leave the mount behind.
  RunAndWait(RestoreLink() + "; umount '" + unixMountPoint_ + "' 2>/dev/null || umount -l '" + unixMountPoint_ +
             "' 2>/dev/null");
}

inline DWORD FullDrive::Fill() {
  const std::wstring path = root() + L"fill";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  const std::string block(1024, 'x');
  DWORD error = ERROR_SUCCESS;
  for (int i = 0; i < 100000 && error == ERROR_SUCCESS; ++i) {
    DWORD written = 0;
    if (!WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr))
      error = GetLastError();
    else if (written < block.size())
      error = ERROR_HANDLE_DISK_FULL;
  }
  CloseHandle(file);
  return error;
}

}  // namespace e2e
