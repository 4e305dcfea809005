// Hooks for the box tests, loaded into Tavo's main thread. One refuses the
// program's own boxes, as a system out of window resources would refuse a
// window, without an error code; the system's message box still opens.
// Another hands a box the scale change Windows sends when the box is moved to
// a monitor with another scale, which Wine does not do. A third makes Tavo's
// run-time lookups of the Windows 10 scaling calls fail, as on Windows 8.1.
// A fourth makes a box fail once it is shown, as when memory runs out.
// A fifth gives each monitor its own scale, as Windows does and Wine does not
// (every monitor has the system's there).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "tests/e2e/ImportRedirect.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace {

bool IsDialogClass(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return reinterpret_cast<ULONG_PTR>(name) == 0x8002;
  return std::wcscmp(name, L"#32770") == 0;
}

// The window's scale as the hooks have told it: Windows documents that a
// window's DPI is always the last one WM_DPICHANGED gave it ("WM_DPICHANGED
// message"). Wine's own answer stays the system's.
constexpr wchar_t kWindowDpi[] = L"Tavo test: window DPI";

UINT CurrentDpi(HWND window) {
  if (const HANDLE told = GetPropW(window, kWindowDpi)) return static_cast<UINT>(reinterpret_cast<UINT_PTR>(told));
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  const auto forWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = forWindow ? forWindow(window) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

void SetRecord(HWND window, const wchar_t* name, UINT_PTR value) {
  SetPropW(window, name, reinterpret_cast<HANDLE>(value));
}

struct FontHeights {
  LONG height = 0;
  bool differ = false;
};

BOOL CALLBACK TakeFontHeight(HWND child, LPARAM data) {
  auto& seen = *reinterpret_cast<FontHeights*>(data);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
  // A container (the panel) keeps no font of its own.
  if (!font) return TRUE;
  LOGFONTW face{};
  const LONG height = GetObjectW(font, sizeof(face), &face) ? face.lfHeight : 0;
  if (!height || (seen.height && seen.height != height)) seen.differ = true;
  seen.height = height;
  return TRUE;
}

// The height of the font every child of the window that shows text has, as
// a positive number of pixels; 0 when they differ or none has a font.
UINT_PTR CommonFontHeight(HWND window) {
  FontHeights seen;
  EnumChildWindows(window, TakeFontHeight, reinterpret_cast<LPARAM>(&seen));
  return seen.differ ? 0 : static_cast<UINT_PTR>(seen.height < 0 ? -seen.height : seen.height);
}

// As Windows does: asks the window its size at the new scale where the
// system asks (Windows 10 1703 on), else scales its frame linearly from the
// scale it has, then tells it the new scale and the rectangle suggested for it.
void ChangeDpi(HWND window, UINT dpi, POINT corner, bool askSize = true) {
  RECT frame{};
  GetWindowRect(window, &frame);
  const UINT current = CurrentDpi(window);
  SIZE size{MulDiv(frame.right - frame.left, static_cast<int>(dpi), static_cast<int>(current)),
            MulDiv(frame.bottom - frame.top, static_cast<int>(dpi), static_cast<int>(current))};
  SIZE asked = size;
  const bool answered =
      askSize && SendMessageW(window, WM_GETDPISCALEDSIZE, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&asked)) != 0;
  if (answered) size = asked;
  // The size the window gave, for the test to compare with the one it takes.
  SetRecord(window, L"Tavo test: answered size", answered ? MAKELONG(asked.cx, asked.cy) : 0);
  SetRecord(window, kWindowDpi, dpi);
  RECT suggested{corner.x, corner.y, corner.x + size.cx, corner.y + size.cy};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  SetRecord(window, L"Tavo test: font height", CommonFontHeight(window));
  // Done: the test waits for this mark.
  SetRecord(window, L"Tavo test: DPI", dpi);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK RefuseProgramBoxes(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
    // The program's boxes are made from its own module, the system's from user32.
    if (!(create->style & WS_CHILD) && create->hInstance == GetModuleHandleW(nullptr) &&
        IsDialogClass(create->lpszClass)) {
      // Without a code of its own: loading this library into the program
      // may have left one behind.
      SetLastError(ERROR_SUCCESS);
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Takes the message "Tavo test: DPI change" posted to a window: wParam the new
// DPI, lParam the suggested top left corner (x, y). Once the window has
// handled the change, its property "Tavo test: DPI" holds the new DPI.
// "Tavo test: DPI change, no size question" does the same as Windows 8.1 and
// 10 before 1703, which send no WM_GETDPISCALEDSIZE.
extern "C" __declspec(dllexport) LRESULT CALLBACK DeliverDpiChange(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT request = RegisterWindowMessageW(L"Tavo test: DPI change");
  static const UINT unasked = RegisterWindowMessageW(L"Tavo test: DPI change, no size question");
  auto* message = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && (message->message == request || message->message == unasked)) {
    ChangeDpi(message->hwnd, static_cast<UINT>(message->wParam),
              {static_cast<short>(LOWORD(message->lParam)), static_cast<short>(HIWORD(message->lParam))},
              message->message == request);
    message->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

namespace {

// The calls Windows 10 added for per-monitor scaling; Windows 8.1 has none.
const char* const kWindows10ScalingCalls[] = {
    "GetDpiForWindow",          "GetSystemMetricsForDpi",     "SystemParametersInfoForDpi",
    "AdjustWindowRectExForDpi", "SetDialogDpiChangeBehavior", "SetDialogControlDpiChangeBehavior"};

bool IsWindows10ScalingCall(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return false;
  for (const char* call : kWindows10ScalingCalls)
    if (std::strcmp(name, call) == 0) return true;
  return false;
}

// Tavo's GetProcAddress: a Windows 10 scaling call is not found. Each refusal
// leaves a global atom "Tavo test: refused NAME" for the test to see.
FARPROC WINAPI GetProcAddressOf81(HMODULE module, LPCSTR name) {
  if (!IsWindows10ScalingCall(name)) return GetProcAddress(module, name);
  GlobalAddAtomA((std::string("Tavo test: refused ") + name).c_str());
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

}  // namespace

// Installed as a CBT hook on Tavo's main thread before it runs: its first call
// there, at the first window, comes before any lookup.
extern "C" __declspec(dllexport) LRESULT CALLBACK RefuseWindows10Scaling(int code, WPARAM wParam, LPARAM lParam) {
  static bool taken = false;
  if (!taken) {
    taken = true;
    e2e::KeepLoaded(reinterpret_cast<const void*>(&RefuseWindows10Scaling));
    e2e::RedirectImport("GetProcAddress", reinterpret_cast<void*>(GetProcAddressOf81));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

namespace {

bool failNextAllocation = false;

// Tavo's malloc: fails once when asked to, as the heap does when it is full.
void* __cdecl MallocFailingOnce(size_t size) {
  if (std::exchange(failNextAllocation, false)) return nullptr;
  return malloc(size);
}

}  // namespace

// Takes the message "Tavo test: fail an allocation" posted to a box: Tavo's
// next allocation fails, and the box is asked to copy itself (Ctrl+C), which
// allocates. Once the box has handled it, its property "Tavo test: failed"
// is set, unless the box is gone.
extern "C" __declspec(dllexport) LRESULT CALLBACK FailBoxAllocation(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT request = RegisterWindowMessageW(L"Tavo test: fail an allocation");
  static bool redirected = false;
  auto* message = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == request) {
    if (!redirected) {
      e2e::KeepLoaded(reinterpret_cast<const void*>(&FailBoxAllocation));
      redirected = e2e::RedirectImport("malloc", reinterpret_cast<void*>(MallocFailingOnce));
    }
    failNextAllocation = redirected;
    SendMessageW(message->hwnd, WM_COPY, 0, 0);
    failNextAllocation = false;
    message->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Each monitor's own scale, as Windows keeps it (Microsoft: "High DPI Desktop
// Application Development on Windows", per-monitor DPI awareness): a window's
// scale is that of the monitor it is on, and moving it onto a monitor of
// another scale sends it WM_GETDPISCALEDSIZE and then WM_DPICHANGED from
// within the SetWindowPos that moved it, shown or not. Wine gives every
// monitor the system's scale and sends neither. The primary is at 96 DPI,
// every other monitor at TAVO_TEST_SECOND_MONITOR_DPI (144 when unset).
namespace {

constexpr UINT kPrimaryDpi = 96;

UINT OtherMonitorDpi() {
  char text[8] = {};
  const DWORD length = GetEnvironmentVariableA("TAVO_TEST_SECOND_MONITOR_DPI", text, sizeof(text));
  const int dpi = length > 0 && length < sizeof(text) ? std::atoi(text) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : 144;
}

UINT MonitorScale(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  return GetMonitorInfoW(monitor, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY) ? OtherMonitorDpi() : kPrimaryDpi;
}

UINT WINAPI DpiForWindowPerMonitor(HWND window) {
  const HWND root = GetAncestor(window, GA_ROOT);
  if (const HANDLE told = GetPropW(root, kWindowDpi)) return static_cast<UINT>(reinterpret_cast<UINT_PTR>(told));
  return MonitorScale(MonitorFromWindow(root, MONITOR_DEFAULTTONEAREST));
}

HRESULT WINAPI DpiForMonitorPerMonitor(HMONITOR monitor, int, UINT* x, UINT* y) {
  if (!x || !y) return E_INVALIDARG;
  *x = *y = MonitorScale(monitor);
  return S_OK;
}

// Tavo's GetProcAddress: its lookups of a window's and a monitor's scale lead here.
FARPROC WINAPI GetProcAddressPerMonitor(HMODULE module, LPCSTR name) {
  if (!IS_INTRESOURCE(name) && std::strcmp(name, "GetDpiForWindow") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(DpiForWindowPerMonitor));
  if (!IS_INTRESOURCE(name) && std::strcmp(name, "GetDpiForMonitor") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(DpiForMonitorPerMonitor));
  return GetProcAddress(module, name);
}

bool IsTopLevel(const CREATESTRUCTW& create) { return !(create.style & WS_CHILD) && create.hwndParent != HWND_MESSAGE; }

// A new window takes the scale of the monitor it is made on.
void TakeCreationScale(HWND window, const CREATESTRUCTW& create) {
  const bool placed = create.x != CW_USEDEFAULT && create.y != CW_USEDEFAULT;
  const RECT at{create.x, create.y, create.x + (create.cx > 0 ? create.cx : 1),
                create.y + (create.cy > 0 ? create.cy : 1)};
  const HMONITOR monitor =
      placed ? MonitorFromRect(&at, MONITOR_DEFAULTTONEAREST) : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  SetRecord(window, kWindowDpi, MonitorScale(monitor));
}

// What the user sees first: the window's scale, client area and the extent of
// its controls the first time it shows.
void RecordFirstShow(HWND window) {
  if (GetPropW(window, L"Tavo test: shown DPI")) return;
  RECT client{};
  GetClientRect(window, &client);
  LONG right = 0, bottom = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    right = r.right > right ? r.right : right;
    bottom = r.bottom > bottom ? r.bottom : bottom;
  }
  SetRecord(window, L"Tavo test: shown client", MAKELONG(client.right, client.bottom));
  SetRecord(window, L"Tavo test: shown controls", MAKELONG(right, bottom));
  SetRecord(window, L"Tavo test: shown DPI", CurrentDpi(window));
}

bool changing = false;

void OnPositionChanged(HWND window, const WINDOWPOS& position) {
  if (!GetPropW(window, kWindowDpi) || changing) return;
  const UINT dpi = MonitorScale(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  if (dpi != CurrentDpi(window)) {
    RECT frame{};
    GetWindowRect(window, &frame);
    changing = true;
    ChangeDpi(window, dpi, {frame.left, frame.top});
    changing = false;
  }
  if (position.flags & SWP_SHOWWINDOW) RecordFirstShow(window);
}

}  // namespace

// Installed as a CBT hook on Tavo's main thread before it runs: from its first
// window on, Tavo's lookups of the scale calls answer per monitor, and each
// top-level window takes the scale of the monitor it is made on.
extern "C" __declspec(dllexport) LRESULT CALLBACK ScalePerMonitor(int code, WPARAM wParam, LPARAM lParam) {
  static bool taken = false;
  if (!taken) {
    taken = true;
    e2e::KeepLoaded(reinterpret_cast<const void*>(&ScalePerMonitor));
    e2e::RedirectImport("GetProcAddress", reinterpret_cast<void*>(GetProcAddressPerMonitor));
  }
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW& create = *reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
    if (IsTopLevel(create)) TakeCreationScale(reinterpret_cast<HWND>(wParam), create);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Installed with ScalePerMonitor as a hook on the returns of Tavo's window
// procedures: a top-level window moved onto a monitor of another scale is
// told, as Windows tells it, before the move returns.
extern "C" __declspec(dllexport) LRESULT CALLBACK DeliverMonitorScale(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == WM_WINDOWPOSCHANGED)
    OnPositionChanged(call->hwnd, *reinterpret_cast<const WINDOWPOS*>(call->lParam));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
