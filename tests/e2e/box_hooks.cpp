// Hooks for the box tests, loaded into Tavo's main thread. One refuses the
// program's own boxes, as a system out of window resources would refuse a
// window, without an error code; the system's message box still opens.
// Another hands a box the scale change Windows sends when the box is moved to
// a monitor with another scale, which Wine does not do. A third makes Tavo's
// run-time lookups of the Windows 10 scaling calls fail, as on Windows 8.1.
// A fourth makes a box fail once it is shown, as when memory runs out.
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

UINT CurrentDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  const auto forWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = forWindow ? forWindow(window) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// As Windows does: asks the window its size at the new scale (else scales
// its frame), then tells it the new scale and the rectangle suggested for it.
void ChangeDpi(HWND window, UINT dpi, POINT corner) {
  RECT frame{};
  GetWindowRect(window, &frame);
  const UINT current = CurrentDpi(window);
  SIZE size{MulDiv(frame.right - frame.left, static_cast<int>(dpi), static_cast<int>(current)),
            MulDiv(frame.bottom - frame.top, static_cast<int>(dpi), static_cast<int>(current))};
  SIZE asked = size;
  const bool answered =
      SendMessageW(window, WM_GETDPISCALEDSIZE, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&asked)) != 0;
  if (answered) size = asked;
  // The size the window gave, for the test to compare with the one it takes.
  SetPropW(window, L"Tavo test: answered size",
           reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(answered ? MAKELONG(asked.cx, asked.cy) : 0)));
  RECT suggested{corner.x, corner.y, corner.x + size.cx, corner.y + size.cy};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  // Done: the test waits for this mark.
  SetPropW(window, L"Tavo test: DPI", reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi)));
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
extern "C" __declspec(dllexport) LRESULT CALLBACK DeliverDpiChange(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT request = RegisterWindowMessageW(L"Tavo test: DPI change");
  auto* message = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == request) {
    ChangeDpi(message->hwnd, static_cast<UINT>(message->wParam),
              {static_cast<short>(LOWORD(message->lParam)), static_cast<short>(HIWORD(message->lParam))});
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
