#include "ZEV/WindowStack.h"

StackedWindow NextShownWindow(StackedWindow window, const WindowStackQueries& stack) {
  StackedWindow next = window;
  do {
    next = stack.below(next);
  } while (next && (!stack.visible(next) || stack.cloaked(next)));
  return next;
}
