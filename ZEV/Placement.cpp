#include "ZEV/Placement.h"

#include <algorithm>
#include <climits>

namespace {

// Sums of screen coordinates in 64 bits, brought back into range: a point
// that far out is on no monitor either way.
int Clamp(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

}  // namespace

std::optional<Bounds> BoundsFromRect(const ScreenRect& rect) {
  if (rect.left == kMinimizedCoordinate && rect.top == kMinimizedCoordinate) return std::nullopt;
  return Bounds{rect.left, rect.top, Clamp(0LL + rect.right - rect.left), Clamp(0LL + rect.bottom - rect.top)};
}

std::array<ScreenPoint, 5> TestPoints(const Bounds& b) {
  const int right = Clamp(0LL + b.left + b.width), bottom = Clamp(0LL + b.top + b.height);
  return {{{b.left, b.top},
           {right, bottom},
           {right, b.top},
           {b.left, bottom},
           {Clamp(b.left + b.width / 2LL), Clamp(b.top + b.height / 2LL)}}};
}

bool NoTestPointOnMonitor(const Bounds& bounds, const OnMonitor& onMonitor) {
  for (const ScreenPoint& point : TestPoints(bounds))
    if (onMonitor(point)) return false;
  return true;
}

bool NeedsCentring(bool maximized, const std::optional<Bounds>& bounds, const OffAllMonitors& offAllMonitors) {
  if (maximized) return false;
  return !bounds || offAllMonitors(*bounds);
}

ScreenPoint CentredPosition(int width, int height, const ScreenRect& workArea, int taskbarEdge,
                            const ScreenRect& taskbar) {
  long long right = workArea.right, bottom = workArea.bottom;
  if (taskbarEdge == kTaskbarBottom) bottom += 0LL + taskbar.bottom - taskbar.top;
  if (taskbarEdge == kTaskbarRight) right += 0LL + taskbar.right - taskbar.left;
  return {Clamp((right - width) / 2), Clamp((bottom - height) / 2)};
}

std::optional<ScreenPoint> CentredPlace(const std::optional<Bounds>& bounds, const PrimaryScreen& screen) {
  if (!bounds) return std::nullopt;
  return CentredPosition(bounds->width, bounds->height, screen.workArea, screen.taskbarEdge, screen.taskbar);
}

std::optional<ScreenPoint> PlaceIfOffScreen(bool maximized, const std::optional<Bounds>& bounds,
                                            const OffAllMonitors& offAllMonitors, const ReadPrimaryScreen& screen) {
  if (!NeedsCentring(maximized, bounds, offAllMonitors)) return std::nullopt;
  return CentredPlace(bounds, screen());
}
