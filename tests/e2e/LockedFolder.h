// A folder that nothing may change, not even a program run by root (the tests
// run as root, so clearing write permissions would not stop a write): the
// folder mounted read-only onto itself. The tests run in a mount namespace of
// their own, so no one else sees the mount, and it goes with the run even when
// the run is killed.
#pragma once

#include <windows.h>

#include <string>

#include "tests/e2e/Driver.h"
#include "tests/e2e/UnixShell.h"

namespace e2e {

// Makes folder read-only (a read-only bind mount on its Unix path) for the
// life of this object. Wine starts a Unix program given by its path on drive Z:, but its
// process handle cannot be waited on: the Unix side leaves a marker beside
// the folder when done, and this waits for the marker.
class LockedFolder {
 public:
  explicit LockedFolder(const std::wstring& folder);
  ~LockedFolder();
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  // False when the folder could not be locked (not root).
  bool locked() const { return locked_; }

 private:
  std::string unixPath_;
  std::wstring marker_;
  bool locked_ = false;
};

// Defined here, header only: the test program picks it up by including it.

inline LockedFolder::LockedFolder(const std::wstring& folder)
    : unixPath_(UnixPath(folder)), marker_(folder + L".locked") {
  if (unixPath_.empty() || unixPath_.find('\'') != std::string::npos) return;
  const std::string quoted = "'" + unixPath_ + "'", marker = "'" + unixPath_ + ".locked'";
  if (!StartUnixShell("mount --bind " + quoted + " " + quoted + " && mount -o remount,bind,ro " + quoted +
                      " && touch " + marker))
    return;
  locked_ = WaitUntil([&] { return PathExists(marker_); });
}

inline LockedFolder::~LockedFolder() {
  if (!locked_) return;
  const std::string quoted = "'" + unixPath_ + "'", marker = "'" + unixPath_ + ".locked'";
  if (StartUnixShell("umount " + quoted + " && rm " + marker)) WaitUntil([&] { return !PathExists(marker_); });
}

}  // namespace e2e
