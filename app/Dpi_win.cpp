#include "app/Dpi_win.h"

#include "ZEV/Handles_win.h"
#include "ZEV/SystemFunction_win.h"

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

// The scale the system's plain calls answer for: the primary monitor's at
// sign-in.
UINT SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : USER_DEFAULT_SCREEN_DPI;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// A value the system gives at its own scale, at dpi instead.
int FromSystemScale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(SystemDpi())); }

// Windows 8.1 knows a monitor's scale only through shcore, which the program
// does not import: Vista and 7 have no such library.
UINT MonitorDpi(HMONITOR monitor) {
  static const UniqueLibrary shcore(LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  static const auto forMonitor = SystemFunction<GetDpiForMonitorFn>(shcore.get(), "GetDpiForMonitor");
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  UINT x = 0, y = 0;
  return forMonitor && monitor && SUCCEEDED(forMonitor(monitor, kEffectiveDpi, &x, &y)) ? y : 0;
}

}  // namespace

UINT WindowDpi(HWND window) {
  static const auto forWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  UINT dpi = forWindow ? forWindow(window) : 0;
  if (!dpi) dpi = MonitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  return dpi ? dpi : SystemDpi();
}

RECT WindowRectForClient(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  static const auto adjustForDpi =
      SystemFunction<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi))
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  return rect;
}

SIZE WindowSizeForClient(HWND window, SIZE client, UINT dpi) {
  const RECT frame = WindowRectForClient(client, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
                                         static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void PlaceAroundClient(HWND window, POINT topLeft, SIZE client, UINT dpi) {
  constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE;
  const SIZE size = WindowSizeForClient(window, client, dpi);
  SetWindowPos(window, nullptr, topLeft.x, topLeft.y, size.cx, size.cy, kFlags);
  RECT shown{};
  if (IsIconic(window) || !GetClientRect(window, &shown)) return;
  const SIZE missing{client.cx - shown.right, client.cy - shown.bottom};
  if (missing.cx || missing.cy)
    SetWindowPos(window, nullptr, 0, 0, size.cx + missing.cx, size.cy + missing.cy, kFlags | SWP_NOMOVE);
}

int IconSize(UINT dpi) {
  static const auto forDpi = SystemFunction<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
  return forDpi ? forDpi(SM_CXICON, dpi) : FromSystemScale(GetSystemMetrics(SM_CXICON), dpi);
}

namespace {

// The metrics at dpi; true when the fonts in them are already at that scale.
bool NonClientMetrics(UINT dpi, NONCLIENTMETRICSW& metrics, bool& scaled) {
  static const auto parametersForDpi =
      SystemFunction<SystemParametersInfoForDpiFn>(L"user32.dll", "SystemParametersInfoForDpi");
  metrics = {};
  metrics.cbSize = sizeof(metrics);
  scaled = parametersForDpi != nullptr;
  return parametersForDpi ? parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)
                          : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
}

}  // namespace

std::wstring MenuFontFace(UINT dpi) {
  NONCLIENTMETRICSW metrics;
  bool scaled = false;
  return NonClientMetrics(dpi, metrics, scaled) ? std::wstring(metrics.lfMenuFont.lfFaceName)
                                                : std::wstring(L"MS UI Gothic");
}

bool MessageFont(UINT dpi, LOGFONTW& font) {
  NONCLIENTMETRICSW metrics;
  bool scaled = false;
  if (!NonClientMetrics(dpi, metrics, scaled)) return false;
  font = metrics.lfMessageFont;
  if (!scaled) font.lfHeight = FromSystemScale(font.lfHeight, dpi);
  return true;
}
