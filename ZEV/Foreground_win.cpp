#include <windows.h>

#include <iterator>

#include "ZEV/ZEV.h"

namespace {

bool IsForeground(HWND window) { return GetForegroundWindow() == window; }

void RaiseAndActivate(HWND window) {
  BringWindowToTop(window);
  SetForegroundWindow(window);
}

// Joined to the foreground thread's input, a thread may take the foreground.
bool ForegroundThroughAttachedInput(HWND window) {
  const DWORD ownThread = GetWindowThreadProcessId(window, nullptr);
  const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  if (!ownThread || !foregroundThread || !AttachThreadInput(ownThread, foregroundThread, TRUE)) return false;
  RaiseAndActivate(window);
  AttachThreadInput(ownThread, foregroundThread, FALSE);
  return IsForeground(window);
}

// With the lock timeout at 0 nothing is refused; the user's value is put back.
// A timeout that cannot be read is left alone, so it is never lost.
void ForegroundWithoutLockTimeout(HWND window) {
  DWORD timeout = 0;
  if (!SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0)) return RaiseAndActivate(window);
  SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
  RaiseAndActivate(window);
  SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(timeout)),
                        SPIF_SENDCHANGE);
}

}  // namespace

// Every system the program loads on (its header asks for Windows 6.0) has the
// foreground lock, so there is no version test and no path for older ones.
bool ForceForegroundWindow(HWND window) {
  if (IsForeground(window)) return true;
  if (!ForegroundThroughAttachedInput(window)) ForegroundWithoutLockTimeout(window);
  return IsForeground(window);
}

HWND NextVisibleWindow(HWND window) {
  HWND next = window;
  do {
    next = GetWindow(next, GW_HWNDNEXT);
  } while (next && !(GetWindowLongPtrW(next, GWL_STYLE) & WS_VISIBLE));
  return next;
}

std::wstring ReadWindowCaption(HWND window) {
  if (!window || !IsWindowVisible(window) || GetWindowTextLengthW(window) <= 0) return {};
  wchar_t buffer[260] = {};
  GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
  std::wstring caption = buffer;  // ends at the first NUL
  while (!caption.empty() && static_cast<unsigned>(caption.back()) <= 32) caption.pop_back();
  return caption;
}
