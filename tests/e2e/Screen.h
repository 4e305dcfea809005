// What other programs show on the screen: top-level windows, and which of the
// system's icons a box draws.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/Driver.h"

namespace e2e {

using namespace std::chrono_literals;

// The process that owns a window.
DWORD WindowProcess(HWND window);
// A window's frame: its rectangle on the screen.
RECT Frame(HWND window);
// True when the window's top-left corner is at the point.
bool IsAt(HWND window, POINT at);
// True when the frame lies wholly in the area, its centre within a few pixels
// of the area's: centred as the eye sees it, whatever the exact rounding.
bool LiesCentredIn(const RECT& frame, const RECT& area);
// Waits for a visible top-level window that matches; null on timeout.
HWND WaitForTopLevelWindow(const std::function<bool(HWND)>& matches, std::chrono::milliseconds timeout = 10s);
// True while the process shows any visible top-level window.
bool HasVisibleWindow(DWORD processId);

// The system icons a message box can show.
enum class BoxIcon { None, Error, Warning, Information, Question, Other };
const char* Name(BoxIcon icon);
// Which system icon the box draws, compared pixel by pixel with the icon
// drawn here; waits until the box has painted one it knows (None when the box
// has no icon).
BoxIcon WaitForBoxIcon(HWND box, std::chrono::milliseconds timeout = 5s);
// True when the box's text control shows "&" as it is rather than as the
// marker of an access key.
bool ShowsTextLiterally(HWND box);

// A window's frame on the screen.
RECT WindowRect(HWND window);
// True when inner lies within outer.
bool Contains(const RECT& outer, const RECT& inner);
// "left,top to right,bottom", for failure messages.
std::string Describe(const RECT& r);
// True when some pixel on the screen within band differs from background.
bool HasInk(const RECT& band, COLORREF background);

// Defined here, header only: the test program picks it up by including it.

inline DWORD WindowProcess(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

inline RECT Frame(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

inline bool IsAt(HWND window, POINT at) {
  const RECT r = Frame(window);
  return r.left == at.x && r.top == at.y;
}

inline bool LiesCentredIn(const RECT& frame, const RECT& area) {
  // A taskbar docked at the bottom or right shifts the centre by half its
  // thickness.
  constexpr long kSlack = 32;
  const bool inside =
      frame.left >= area.left && frame.top >= area.top && frame.right <= area.right && frame.bottom <= area.bottom;
  const long dx = (frame.left + frame.right) - (area.left + area.right);
  const long dy = (frame.top + frame.bottom) - (area.top + area.bottom);
  return inside && std::abs(dx) <= 2 * kSlack && std::abs(dy) <= 2 * kSlack;
}

namespace screen_detail {

// The one finder, under the name this header gave it.
using e2e::FindTopLevelWindow;

// The icon control of a message box (id 1088 on Windows and Wine).
inline HWND IconControl(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child)) return child;
  return nullptr;
}

using Pixels = std::vector<COLORREF>;

inline Pixels ReadPixels(HDC dc, int left, int top, int width, int height) {
  Pixels pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(dc, left + x, top + y));
  return pixels;
}

// The icon as this process draws it on the given background.
inline Pixels DrawnIcon(LPCWSTR id, int width, int height, COLORREF background) {
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  const HBRUSH brush = CreateSolidBrush(background);
  const RECT all{0, 0, width, height};
  FillRect(memory, &all, brush);
  DrawIconEx(memory, 0, 0, LoadIconW(nullptr, id), width, height, 0, nullptr, DI_NORMAL);
  Pixels pixels = ReadPixels(memory, 0, 0, width, height);
  DeleteObject(brush);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

inline BoxIcon IconOnScreen(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  const HDC screen = GetDC(nullptr);
  const Pixels shown = ReadPixels(screen, r.left, r.top, width, height);
  ReleaseDC(nullptr, screen);
  if (shown.empty()) return BoxIcon::Other;
  const struct {
    LPCWSTR id;
    BoxIcon icon;
  } known[] = {{IDI_ERROR, BoxIcon::Error},
               {IDI_WARNING, BoxIcon::Warning},
               {IDI_INFORMATION, BoxIcon::Information},
               {IDI_QUESTION, BoxIcon::Question}};
  // The corner of an icon is transparent: it shows the box's background.
  for (const auto& k : known)
    if (DrawnIcon(k.id, width, height, shown.front()) == shown) return k.icon;
  return BoxIcon::Other;
}

}  // namespace screen_detail

inline HWND WaitForTopLevelWindow(const std::function<bool(HWND)>& matches, std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindTopLevelWindow(matches)) != nullptr; }, timeout);
  return found;
}

inline bool HasVisibleWindow(DWORD processId) {
  return FindTopLevelWindow([&](HWND window) { return WindowProcess(window) == processId; }) != nullptr;
}

inline const char* Name(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Error: return "error";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Information: return "information";
    case BoxIcon::Question: return "question";
    case BoxIcon::Other: break;
  }
  return "other";
}

inline BoxIcon WaitForBoxIcon(HWND box, std::chrono::milliseconds timeout) {
  const HWND control = screen_detail::IconControl(box);
  if (!control) return BoxIcon::None;
  // A box wider than the screen (Wine does not wrap a long path) may have its
  // icon off-screen: move it into view, as a user would drag it.
  RECT icon;
  GetWindowRect(control, &icon);
  if (icon.left < GetSystemMetrics(SM_XVIRTUALSCREEN) || icon.top < GetSystemMetrics(SM_YVIRTUALSCREEN)) {
    RECT frame;
    GetWindowRect(box, &frame);
    SetWindowPos(box, nullptr, frame.left - icon.left, frame.top - icon.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  BoxIcon shown = BoxIcon::Other;
  WaitUntil([&] { return (shown = screen_detail::IconOnScreen(control)) != BoxIcon::Other; }, timeout);
  return shown;
}

inline bool ShowsTextLiterally(HWND box) {
  const HWND text = GetDlgItem(box, 0xFFFF);
  return text && (GetWindowLongW(text, GWL_STYLE) & SS_NOPREFIX);
}

inline RECT WindowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

inline bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

inline std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

inline bool HasInk(const RECT& band, COLORREF background) {
  const HDC screen = GetDC(nullptr);
  bool ink = false;
  for (int y = band.top; y < band.bottom && !ink; ++y)
    for (int x = band.left; x < band.right && !ink; ++x) ink = GetPixel(screen, x, y) != background;
  ReleaseDC(nullptr, screen);
  return ink;
}

}  // namespace e2e
