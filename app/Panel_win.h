// A plain container window: the framework's panel. It holds the input groups,
// is the drop area for links, and passes its children's notifications on to
// its parent so that the main window handles them all.
#pragma once

#include <windows.h>

HWND CreatePanel(HWND parent, int id, const RECT& bounds);
