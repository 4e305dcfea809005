// Tavo: makes Internet shortcut (.url) files from a name and a URL.
#include <windows.h>

#include <commctrl.h>

#include "ZEV/Folders_win.h"
#include "app/Dialogs_win.h"
#include "app/main.h"

namespace {

void RunMessageLoop(HWND mainWindow) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The dialog manager gives the window Tab and the access keys.
    if (IsWindow(mainWindow) && IsDialogMessageW(mainWindow, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  try {
    // Without its data folder the program ends before any window, silently.
    if (!PrepareAppDataFolder(L"Tavo")) return 0;
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    TmainForm mainForm;
    mainForm.Create(instance, showCommand);
    RunMessageLoop(mainForm.Handle());
  } catch (...) {
    // A start that failed after the data folder was ready is reported once
    // and ends with a code that says so.
    ReportCurrentException(nullptr);
    return 1;
  }
  return 0;
}
