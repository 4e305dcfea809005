// Per-monitor DPI helpers. The per-monitor functions exist on Windows 10 only
// and are looked up at run time; without them the older calls' answers, made
// for the system's scale, are scaled to the monitor's.
#pragma once

#include <windows.h>

#include <string>

// Sent by Windows 8.1 and later, and 10 (1703) and later; the headers show
// them only for newer targets.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

// The scale of the window's monitor (the system's where none can be told).
UINT WindowDpi(HWND window);
RECT WindowRectForClient(SIZE client, DWORD style, DWORD exStyle, UINT dpi);
// The size of the window, with its own styles, around a client area at dpi.
SIZE WindowSizeForClient(HWND window, SIZE client, UINT dpi);
// Puts the window's top left corner at topLeft and gives it a client area of
// exactly client at dpi, also where the frame drawn is not the one reckoned
// for dpi (per-monitor awareness of Windows 8.1 to 10 1607 draws it at the
// system's scale).
void PlaceAroundClient(HWND window, POINT topLeft, SIZE client, UINT dpi);
// The side of a large icon at dpi.
int IconSize(UINT dpi);
// The face name of the system's menu font.
std::wstring MenuFontFace(UINT dpi);
// The system's message-box font at dpi; false when the system does not say.
bool MessageFont(UINT dpi, LOGFONTW& font);
