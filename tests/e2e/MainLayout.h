// The main window as the layout puts it at a scale, read from another
// process, and the records box_hooks.dll keeps of the scale changes it hands
// to Tavo's windows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/Layout.h"
#include "tests/e2e/Driver.h"

namespace e2e {

// A control's rectangle relative to the main window's client area.
inline RECT ClientRectOf(HWND main, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline SIZE LayoutClientAt(int dpi) { return {ScaleForDpi(kClientWidth, dpi), ScaleForDpi(kClientHeight, dpi)}; }

// The client area is the layout's at dpi and every control sits where the
// layout puts it (panel children relative to the panel, at the origin).
inline void ExpectMainLayoutAt(const TavoProcess& tavo, int dpi) {
  SCOPED_TRACE(std::to_string(dpi) + " DPI");
  RECT client{};
  GetClientRect(tavo.main(), &client);
  const SIZE expected = LayoutClientAt(dpi);
  EXPECT_EQ(client.right, expected.cx) << "client width";
  EXPECT_EQ(client.bottom, expected.cy) << "client height";
  for (const auto& entry : kMainLayout) {
    const Bounds b = ScaleForDpi(entry.bounds, dpi);
    const RECT r = ClientRectOf(tavo.main(), tavo.Control(entry.id));
    EXPECT_EQ(r.left, b.left) << "control " << entry.id;
    EXPECT_EQ(r.top, b.top) << "control " << entry.id;
    EXPECT_EQ(r.right - r.left, b.width) << "control " << entry.id;
    EXPECT_EQ(r.bottom - r.top, b.height) << "control " << entry.id;
  }
}

// The window size whose client area is the layout's at dpi, as the system
// reckons the frame of the window's style at that scale.
inline SIZE FrameForLayoutAt(HWND main, int dpi) {
  using AdjustFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  const auto adjust = reinterpret_cast<AdjustFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  const SIZE client = LayoutClientAt(dpi);
  RECT r{0, 0, client.cx, client.cy};
  if (adjust)
    adjust(&r, static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE)), FALSE,
           static_cast<DWORD>(GetWindowLongW(main, GWL_EXSTYLE)), static_cast<UINT>(dpi));
  return {r.right - r.left, r.bottom - r.top};
}

// A record of box_hooks.dll on a window; 0 when there is none.
inline UINT_PTR HookRecord(HWND window, const wchar_t* name) {
  return reinterpret_cast<UINT_PTR>(GetPropW(window, (std::wstring(L"Tavo test: ") + name).c_str()));
}
inline SIZE AsSize(UINT_PTR packed) { return {LOWORD(static_cast<DWORD>(packed)), HIWORD(static_cast<DWORD>(packed))}; }
inline std::string Describe(SIZE s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

// What the window answered when asked its size for dpi: the frame around the
// layout at dpi.
inline void ExpectAnsweredForLayoutAt(HWND main, int dpi) {
  const SIZE answered = AsSize(HookRecord(main, L"answered size"));
  const SIZE expected = FrameForLayoutAt(main, dpi);
  EXPECT_TRUE(answered.cx == expected.cx && answered.cy == expected.cy)
      << "asked its size for " << dpi << " DPI (WM_GETDPISCALEDSIZE), the window answered " << Describe(answered)
      << "; the frame around the layout is " << Describe(expected);
}

// After a scale change, every control shows the layout's font at dpi.
inline void ExpectLayoutFontAt(HWND main, int dpi) {
  EXPECT_EQ(HookRecord(main, L"font height"), static_cast<UINT_PTR>(-ScaleForDpi(kFontHeight, dpi)))
      << "the controls' font at " << dpi << " DPI (0: they differ)";
}

// Removes the marks box_hooks.dll leaves for each lookup of a Windows 10
// scaling call it refuses, so that no later test finds them.
inline void ClearScalingRefusals() {
  for (const char* call :
       {"GetDpiForWindow", "GetSystemMetricsForDpi", "SystemParametersInfoForDpi", "AdjustWindowRectExForDpi",
        "SetDialogDpiChangeBehavior", "SetDialogControlDpiChangeBehavior"}) {
    const std::string mark = std::string("Tavo test: refused ") + call;
    for (int i = 0; i < 100 && GlobalFindAtomA(mark.c_str()); ++i) GlobalDeleteAtom(GlobalFindAtomA(mark.c_str()));
  }
}

}  // namespace e2e
