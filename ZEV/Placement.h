// Keeping a window on some monitor: the geometry alone. The system's answers
// (is a point on a monitor, the work area, the taskbar) come in as arguments,
// so that any monitor layout can be tried without the system.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "ZEV/Geometry.h"

// Where the system parks a minimized window.
inline constexpr int kMinimizedCoordinate = -32000;

// Where the taskbar is docked.
enum TaskbarEdge : int { kTaskbarNone = -1, kTaskbarTop = 0, kTaskbarBottom = 1, kTaskbarLeft = 2, kTaskbarRight = 3 };

using OnMonitor = std::function<bool(ScreenPoint)>;

// A window's bounds from its outer rectangle; none at the minimized placement.
std::optional<Bounds> BoundsFromRect(const ScreenRect& rect);
// The points tested, in order: top-left, bottom-right, top-right, bottom-left
// and the centre (halves truncated toward zero).
std::array<ScreenPoint, 5> TestPoints(const Bounds& bounds);
// True only when none of the test points is on a monitor; asks in order and
// stops at the first that is.
bool NoTestPointOnMonitor(const Bounds& bounds, const OnMonitor& onMonitor);
using OffAllMonitors = std::function<bool(const Bounds&)>;

// Whether a window is to be centred: never when maximized; always when its
// bounds are not available; otherwise when it lies off every monitor.
bool NeedsCentring(bool maximized, const std::optional<Bounds>& bounds, const OffAllMonitors& offAllMonitors);
// The top-left corner that centres a window of this size between the screen
// origin and the work area's right and bottom edges, which a taskbar docked at
// the bottom or right extends by its height or width. Halves are truncated
// toward zero; the work area's left and top play no part.
ScreenPoint CentredPosition(int width, int height, const ScreenRect& workArea, int taskbarEdge,
                            const ScreenRect& taskbar);

// What the system tells about the primary screen that the centring needs.
struct PrimaryScreen {
  ScreenRect workArea;
  int taskbarEdge;
  ScreenRect taskbar;
};
using ReadPrimaryScreen = std::function<PrimaryScreen()>;

// Where CenterWindowOnScreen moves a window: centred on the primary screen;
// nowhere when its bounds are not available.
std::optional<ScreenPoint> CentredPlace(const std::optional<Bounds>& bounds, const PrimaryScreen& screen);
// Where CenterIfOffScreen moves a window: nowhere unless NeedsCentring says so,
// then CentredPlace. The screen is read only when it is needed.
std::optional<ScreenPoint> PlaceIfOffScreen(bool maximized, const std::optional<Bounds>& bounds,
                                            const OffAllMonitors& offAllMonitors, const ReadPrimaryScreen& screen);
