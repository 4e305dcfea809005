// A hook library for the start-failure test: loaded into Tavo's main thread,
// it refuses the creation of the URL field, as a system out of window
// resources would refuse a control.
#include <windows.h>

#include "app/ControlIds.h"

extern "C" __declspec(dllexport) LRESULT CALLBACK RefuseUrlField(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
    if ((create->style & WS_CHILD) && reinterpret_cast<INT_PTR>(create->hMenu) == IDC_EDIT_URL) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
