// Stepping down the stacking order to the next window a user can see: the
// rule alone. The system's answers (the window below, is it visible, is it
// cloaked) come in as functions, so any stacking can be tried without it.
#pragma once

#include <cstdint>
#include <functional>

// A window as the rule sees it: an opaque handle value, 0 for none.
using StackedWindow = std::uintptr_t;

struct WindowStackQueries {
  std::function<StackedWindow(StackedWindow)> below;  // 0 below the last
  std::function<bool(StackedWindow)> visible;
  // A window that keeps its visible style but is not drawn (Windows 8 and
  // later hide windows of other virtual desktops, suspended apps and some
  // shell windows this way).
  std::function<bool(StackedWindow)> cloaked;
};

// The first window below window that is visible and not cloaked; 0 when there
// is none. window itself is never the answer.
StackedWindow NextShownWindow(StackedWindow window, const WindowStackQueries& stack);
