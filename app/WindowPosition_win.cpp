// Window position memory: the main window reopens where it was closed.
#include "app/main.h"

#include <exception>

#include "ZEV/Folders_win.h"
#include "ZEV/IniFile.h"
#include "ZEV/IniFile_win.h"
#include "ZEV/Placement.h"
#include "ZEV/Placement_win.h"
#include "ZEV/Win32Error.h"
#include "app/Dialogs_win.h"

namespace {

constexpr wchar_t kSection[] = L"Window";
constexpr wchar_t kTop[] = L"Top";
constexpr wchar_t kLeft[] = L"Left";

std::wstring SettingsPath() { return AppDataDir + L"Tavo.ini"; }

// The top-left corner of the window's frame. A minimized (or maximized) window
// gives its normal place, never the parking place of a minimized one.
POINT FrameTopLeft(HWND window) {
  if (IsIconic(window) || IsZoomed(window)) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ThrowLastErrorIf(!GetWindowPlacement(window, &placement));
    POINT at{placement.rcNormalPosition.left, placement.rcNormalPosition.top};
    // The normal place is in workspace coordinates: relative to the work area.
    if (!(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      if (GetMonitorInfoW(MonitorFromRect(&placement.rcNormalPosition, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        at.x += monitor.rcWork.left - monitor.rcMonitor.left;
        at.y += monitor.rcWork.top - monitor.rcMonitor.top;
      }
    }
    return at;
  }
  RECT frame;
  ThrowLastErrorIf(!GetWindowRect(window, &frame));
  return {frame.left, frame.top};
}

}  // namespace

void TmainForm::RestoreWindowPosition() {
  // The window is kept on some monitor even when the file cannot be read.
  std::exception_ptr failure;
  try {
    const IniFile settings = ReadIniFile(SettingsPath());
    RECT frame;
    ThrowLastErrorIf(!GetWindowRect(handle_, &frame));
    int top = settings.ReadInteger(kSection, kTop, frame.top);
    int left = settings.ReadInteger(kSection, kLeft, frame.left);
    // The parking place of a minimized window would open the window out of
    // sight, and centring leaves that place alone: open at the design place.
    if (top == kMinimizedCoordinate && left == kMinimizedCoordinate) {
      top = frame.top;
      left = frame.left;
    }
    SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } catch (...) {
    failure = std::current_exception();
  }
  CenterIfOffScreen(handle_);
  if (failure) std::rethrow_exception(failure);
}

void TmainForm::SaveWindowPosition() {
  const std::wstring path = SettingsPath();
  IniFile settings = ReadIniFile(path);
  const POINT at = FrameTopLeft(handle_);
  settings.WriteInteger(kSection, kTop, at.y);
  settings.WriteInteger(kSection, kLeft, at.x);
  WriteIniFile(path, settings);
}

// Never refuses: a position that cannot be saved is reported, once, and the
// window closes all the same, so a locked file cannot keep it open.
bool TmainForm::FormCloseQuery() {
  // A close asked for while the box of this one is open adds nothing.
  if (closeQueryRunning_) return false;
  closeQueryRunning_ = true;
  try {
    SaveWindowPosition();
  } catch (...) {
    ReportCurrentException(handle_);
  }
  closeQueryRunning_ = false;
  return true;
}

// Windows may end the process as soon as this returns, and no one is left to
// read a box: a position that cannot be saved now is lost. The window closes
// as a program closed by the Restart Manager must.
void TmainForm::FormEndSession() {
  try {
    SaveWindowPosition();
  } catch (...) {
  }
  DestroyWindow(handle_);
}
