#include "components/FolderDialog.h"

#include <windows.h>

#include <shlobj.h>

#include "ZEV/Handles_win.h"

namespace {

// Pre-selects the folder whose path is lpData once the browser is ready.
// Called by the shell: nothing may be thrown through it.
int CALLBACK SelectRootCallback(HWND browser, UINT message, LPARAM, LPARAM lpData) noexcept {
  try {
    if (message == BFFM_INITIALIZED) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, lpData);
  } catch (...) {
    // A missed pre-selection leaves the browser usable; nothing to report.
  }
  return 0;
}

std::wstring ShellName(PCIDLIST_ABSOLUTE item, SIGDN form) {
  PWSTR name = nullptr;
  if (FAILED(SHGetNameFromIDList(item, form, &name))) return {};
  const UniqueTaskString owned(name);
  return owned.get();
}

// A folder of the file system that gives no path has one past the system's
// limit, where no shortcut could be opened; any other holds no files at all.
// It is named as the browser showed it.
TFolderDlg::Refusal WhyRefused(PCIDLIST_ABSOLUTE item, std::wstring& name) {
  name = ShellName(item, SIGDN_NORMALDISPLAY);
  return ShellName(item, SIGDN_FILESYSPATH).empty() ? TFolderDlg::Refusal::NotInFileSystem
                                                    : TFolderDlg::Refusal::PathTooLong;
}

}  // namespace

bool TFolderDlg::Execute() {
  FFolderName.clear();
  FRefused = Refusal::None;
  FRefusedName.clear();
  BROWSEINFOW info{};
  info.hwndOwner = FOwner;
  info.lpszTitle = FTitle.c_str();
  // File-system folders only; no edit box, no newer dialog style.
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  if (!FRoot.empty()) {
    info.lpfn = SelectRootCallback;
    info.lParam = reinterpret_cast<LPARAM>(FRoot.c_str());
  }
  const UniqueItemIdList item(SHBrowseForFolderW(&info));
  if (!item) return false;
  // The shell's own limit: SHGetPathFromIDListW writes at most MAX_PATH characters.
  wchar_t path[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(item.get(), path) || path[0] == L'\0') {
    FRefused = WhyRefused(item.get(), FRefusedName);
    return false;
  }
  FFolderName = path;
  return true;
}
