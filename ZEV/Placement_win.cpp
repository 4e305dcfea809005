#include "ZEV/Placement_win.h"

#include <windows.h>

#include <shellapi.h>

#include "ZEV/Placement.h"

namespace {

bool PointOnMonitor(ScreenPoint point) {
  return MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONULL) != nullptr;
}

std::optional<Bounds> BoundsOf(HWND window) {
  RECT r;
  if (!GetWindowRect(window, &r)) return std::nullopt;
  return BoundsFromRect({r.left, r.top, r.right, r.bottom});
}

PrimaryScreen PrimaryScreenNow() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT taskbar;
  const int edge = GetTaskbarEdge(taskbar);
  return {
      {work.left, work.top, work.right, work.bottom}, edge, {taskbar.left, taskbar.top, taskbar.right, taskbar.bottom}};
}

void MoveKeepingSize(HWND window, const std::optional<Bounds>& bounds, const std::optional<ScreenPoint>& at) {
  if (bounds && at) MoveWindow(window, at->x, at->y, bounds->width, bounds->height, TRUE);
}

// A window moved onto a monitor of another scale takes that scale, and so
// another size, on the way (Windows tells it from within the move): centred,
// it is centred again at the size it took.
void CentreAtItsSize(HWND window, const std::optional<Bounds>& before) {
  const auto after = BoundsOf(window);
  if (before && after && (after->width != before->width || after->height != before->height))
    MoveKeepingSize(window, after, CentredPlace(after, PrimaryScreenNow()));
}

}  // namespace

bool GetWindowBounds(HWND window, int& left, int& top, int& width, int& height) {
  const auto bounds = BoundsOf(window);
  if (!bounds) return false;
  left = bounds->left, top = bounds->top, width = bounds->width, height = bounds->height;
  return true;
}

bool IsOffAllMonitors(int left, int top, int width, int height) {
  return NoTestPointOnMonitor({left, top, width, height}, PointOnMonitor);
}

int GetTaskbarEdge(RECT& taskbar) {
  APPBARDATA data{};
  data.cbSize = sizeof(data);
  taskbar = RECT{};
  if (!SHAppBarMessage(ABM_GETTASKBARPOS, &data)) return kTaskbarNone;
  taskbar = data.rc;
  switch (data.uEdge) {
    case ABE_LEFT: return kTaskbarLeft;
    case ABE_TOP: return kTaskbarTop;
    case ABE_RIGHT: return kTaskbarRight;
    case ABE_BOTTOM: return kTaskbarBottom;
  }
  return kTaskbarNone;
}

void CenterWindowOnScreen(HWND window) {
  const auto bounds = BoundsOf(window);
  const auto at = CentredPlace(bounds, PrimaryScreenNow());
  MoveKeepingSize(window, bounds, at);
  if (at) CentreAtItsSize(window, bounds);
}

void CenterIfOffScreen(HWND window) {
  const auto bounds = BoundsOf(window);
  const auto offAll = [](const Bounds& b) { return IsOffAllMonitors(b.left, b.top, b.width, b.height); };
  const auto at = PlaceIfOffScreen(IsZoomed(window) != FALSE, bounds, offAll, PrimaryScreenNow);
  MoveKeepingSize(window, bounds, at);
  if (at) CentreAtItsSize(window, bounds);
}
