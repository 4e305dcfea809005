// Foreground window and caption.
#pragma once

#include <windows.h>

#include <string>

// Brings window to the front even where the system's foreground lock would
// refuse: through the foreground thread's input, else with the lock timeout
// at 0 for the moment. True when window is the foreground window afterwards.
bool ForceForegroundWindow(HWND window);
// The first window below window in the stacking order whose style has
// WS_VISIBLE and that the window manager does not cloak; null below the last.
// window itself is never the answer.
HWND NextVisibleWindow(HWND window);
// The caption of a visible window: at most 259 characters, cut at its first
// NUL and without trailing characters of code 32 or below. Empty for null, a
// hidden window or an empty caption.
std::wstring ReadWindowCaption(HWND window);
