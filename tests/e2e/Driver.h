// Drives Tavo.exe from a second process as a user would: finds its windows,
// types, presses keys and buttons, reads boxes. Every wait is on a condition
// with a timeout, never a fixed sleep.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/TestFiles_win.h"

namespace e2e {

using namespace testfiles;

using namespace std::chrono_literals;

// Polls condition every 10 ms until it holds or timeout passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Points the user's Favorites at folder (empty: removes the value), in both
// Shell Folders and User Shell Folders, so Wine does not rewrite it.
void SetFavorites(const std::wstring& folder);

// Points Favorites at folder while it lives and then puts back both values as
// they were (or removes them), also when a failed assertion ends a test early.
class FavoritesGuard {
 public:
  explicit FavoritesGuard(const std::wstring& folder);
  ~FavoritesGuard();
  FavoritesGuard(const FavoritesGuard&) = delete;
  FavoritesGuard& operator=(const FavoritesGuard&) = delete;

 private:
  struct Saved {
    DWORD type = REG_NONE;
    std::string bytes;  // empty with REG_NONE: there was no value
  };
  static Saved Read(const wchar_t* keyPath);
  static void PutBack(const wchar_t* keyPath, const Saved& saved);

  Saved userShellFolders_, shellFolders_;
};
// The roaming application-data folder of this prefix.
std::wstring RoamingAppData();

// True when this thread is per-monitor DPI aware, as a program that reads
// another program's windows must be: otherwise the system scales their
// rectangles to its own DPI (Windows 8.1 on, Wine 10). False where the
// system cannot tell (no GetThreadDpiAwarenessContext).
bool IsPerMonitorDpiAware();

// A window's text, read from another process without blocking on it.
std::wstring WindowText(HWND window);
// The class name of a window.
std::wstring ClassName(HWND window);

// The system's text for an error code, as the first line of Tavo's report.
std::wstring SystemText(DWORD code);

// The first top-level window that matches (visible ones only unless told);
// null when there is none.
HWND FindTopLevelWindow(const std::function<bool(HWND)>& matches, bool visibleOnly = true);

// What a box shows: title, text, icon and buttons.
struct DialogView {
  HWND window = nullptr;
  std::wstring title;
  std::wstring text;
  bool hasIcon = false;
  std::vector<int> buttons;  // control ids of the push buttons
};
DialogView ReadDialog(HWND dialog);

// One running Tavo.exe (the one built beside the test program).
class TavoProcess {
 public:
  // Suspended: the process waits for Resume() before it runs any code of its own.
  enum class StartMode { Running, Suspended };
  explicit TavoProcess(const std::wstring& workingFolder = L"", StartMode mode = StartMode::Running);
  ~TavoProcess();  // closes the program if it still runs
  TavoProcess(const TavoProcess&) = delete;
  TavoProcess& operator=(const TavoProcess&) = delete;

  DWORD id() const { return info_.dwProcessId; }
  DWORD mainThreadId() const { return info_.dwThreadId; }
  void Resume() const { ResumeThread(info_.hThread); }
  // Waits until the main window is visible; null on timeout.
  HWND WaitForMainWindow(std::chrono::milliseconds timeout = 20s);
  HWND main() const { return main_; }
  HWND Control(int id) const;
  std::wstring Caption() const { return WindowText(main_); }
  std::wstring Text(int controlId) const { return WindowText(Control(controlId)); }
  bool IsEnabled(int controlId) const { return IsWindowEnabled(Control(controlId)) != FALSE; }

  // Brings the main window to the front and waits until it has the focus.
  void BringToFront();
  // The control of the program that has the keyboard focus.
  HWND FocusedControl() const;
  // Alt+letter, as a user presses an access key.
  void PressAccessKey(wchar_t letter);
  // Types text, character by character, into the focused control.
  void Type(const std::wstring& text);
  // Presses one key (a virtual-key code).
  void PressKey(WORD virtualKey);
  // Presses a button as a mouse click would (posted, so a box it opens does not block us).
  void Click(int controlId);
  // Sets a field's text as the program itself would (WM_SETTEXT).
  void SetText(int controlId, const std::wstring& text);

  // Waits for a visible dialog box of this process; null on timeout. A box
  // that is not modal to the main window (disabled, owned by no or another
  // window, or the main window left enabled) adds a test failure.
  HWND WaitForDialog(std::chrono::milliseconds timeout = 10s) const;
  // True while no dialog box of this process is open.
  bool NoDialogOpen() const;
  // Presses a button of a box and waits until the box is gone.
  void Answer(HWND dialog, int buttonId);

  bool WaitForExit(DWORD& exitCode, std::chrono::milliseconds timeout = 10s);
  bool Running() const;

 private:
  PROCESS_INFORMATION info_{};
  HWND main_ = nullptr;
};

// The texts the shell shows for a folder and its ancestors, from the top of
// its namespace (the Desktop) down to the folder itself: what a folder tree
// shows on the way to it. Empty when the shell cannot parse the path.
std::vector<std::wstring> ShellDisplayPath(const std::wstring& path);
// Lists each folder on the way to path once. Wine's folder browser fails to
// select a folder below one that was created and not yet listed.
void ListAncestors(const std::wstring& path);

// The shell's folder browser (SHBrowseForFolder) of another process. Its tree
// view is read and driven with messages whose data lives in memory allocated
// in that process.
class FolderBrowser {
 public:
  explicit FolderBrowser(HWND dialog);
  HWND window() const { return window_; }
  HWND tree() const { return tree_; }
  // Texts of the visible static controls (the prompt is one of them).
  std::vector<std::wstring> StaticTexts() const;
  // Whether the tree's item texts can be read: they are fetched through the
  // browser's process memory, which Wine refuses to a program emulated by
  // QEMU (the 32-bit run on a machine that cannot run 32-bit code).
  bool ReadsItems() const;
  // Texts of the selected tree item and its ancestors, from the top item
  // down; empty when nothing is selected.
  std::vector<std::wstring> SelectedPath() const;
  // Selects the item reached by the texts, from the top item down, expanding
  // each item on the way as a click on its button would. False when missing.
  bool Select(const std::vector<std::wstring>& texts) const;
  // Presses OK or Cancel and waits until the browser is gone.
  bool Press(int buttonId) const;

 private:
  std::wstring ItemText(HTREEITEM item) const;
  HTREEITEM Next(HTREEITEM item, UINT relation) const;

  HWND window_;
  HWND tree_;
};

}  // namespace e2e
