// Window placement: keeping a top-level window on some monitor (Placement.h
// holds the geometry).
#pragma once

#include <windows.h>

// The outer rectangle as left, top, width and height; false when it cannot be
// read or the window is parked at the minimized placement (-32000, -32000).
bool GetWindowBounds(HWND window, int& left, int& top, int& width, int& height);
// True when neither corner nor the centre of the rectangle is on a monitor.
bool IsOffAllMonitors(int left, int top, int width, int height);
// The taskbar's rectangle and the edge it is docked at (TaskbarEdge codes).
int GetTaskbarEdge(RECT& taskbar);
// Centres the window between the screen origin and the primary work area's
// right and bottom edges (a bottom or right taskbar included). A window whose
// bounds are not available stays where it is. One whose size changes on the
// way (a monitor of another scale) is centred at the size it takes.
void CenterWindowOnScreen(HWND window);
// Centres a window that is not maximized when it lies off every monitor or its
// bounds are not available, as CenterWindowOnScreen does.
void CenterIfOffScreen(HWND window);
