// The main window: the name and URL fields, the five buttons and the caption
// that shows the creation place.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "ZEV/Handles_win.h"
#include "components/DropURLTarget_win.h"
#include "components/FolderDialog.h"

class TmainForm {
 public:
  TmainForm() = default;
  TmainForm(const TmainForm&) = delete;
  TmainForm& operator=(const TmainForm&) = delete;

  // Creates the window (running FormCreate) and shows it. Throws what stopped
  // the creation (Win32Error, std::bad_alloc); no window is left then.
  void Create(HINSTANCE instance, int showCommand);
  HWND Handle() const { return handle_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();
  void OnCommand(int id, int code);
  void OnActivate(WPARAM state);
  void OnShown();
  void OnNextDialogControl(WPARAM target, LPARAM isHandle);
  void OnDpiChanged(UINT dpi, const RECT& suggested);

  void CreateControls();
  // The controls, and the window at topLeft around them, as the layout has them at dpi.
  void ApplyLayout(UINT dpi, POINT topLeft);
  void ApplyFont(UINT dpi);
  HWND Control(int id) const;
  std::wstring ControlText(int id) const;
  void SetControlText(int id, const std::wstring& text);

  // Creation handler: font, stored position, creation place, caption, Make
  // disabled, a URL from the clipboard.
  void FormCreate();
  // Close query: may the window close now? Saves the window position.
  bool FormCloseQuery();
  // The session ends (logoff, shutdown, the Restart Manager): saves the window
  // position without a word and closes the window.
  void FormEndSession();
  // Creation step 2: the stored window position, centred when off every monitor.
  void RestoreWindowPosition();
  void SaveWindowPosition();
  void EditChange();
  void ButtonMakeClick();
  void ButtonPlaceClick();
  void BtnClearClick();
  void ButtonExitClick();
  void BtnExpClick();
  // Link intake: creation step 6, and the drop handler with its target.
  void TakeUrlFromClipboard();
  void DropURLTargetDrop();
  void RegisterDropTarget();
  void RevokeDropTarget();

  HWND handle_ = nullptr;
  // Set once WM_CREATE has succeeded; until then no WM_QUIT is posted.
  bool created_ = false;
  // Why WM_CREATE failed, for Create to throw.
  std::exception_ptr creationFailure_;
  HWND focusBeforeDeactivation_ = nullptr;
  UniqueGdiObject font_;
  std::wstring fontFace_;
  // Set while a close query runs, so that a close asked for meanwhile reports nothing twice.
  bool closeQueryRunning_ = false;
  // The creation place in folder form (ends in "\"), or empty: the current directory.
  std::wstring MSC;
  // OLE for this thread, from the window's first show to the program's end.
  std::optional<OleSession> ole_;
  // The folder browser of the Place command; made once the window exists.
  std::unique_ptr<TFolderDlg> FolderDlg;
  // The drop target on Panel1, held only while it is registered.
  ComPtr<TDropURLTarget> DropURLTarget;
};
