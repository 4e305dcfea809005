// TFolderDlg: the shell's folder browser, as a small object owned by a window.
#pragma once

#include <windows.h>

#include <string>

class TFolderDlg {
 public:
  // owner becomes the browser's owner window.
  explicit TFolderDlg(HWND owner) : FOwner(owner) {}
  TFolderDlg(const TFolderDlg&) = delete;
  TFolderDlg& operator=(const TFolderDlg&) = delete;

  // The prompt shown above the folder tree.
  const std::wstring& Title() const { return FTitle; }
  void SetTitle(const std::wstring& value) { FTitle = value; }
  // The folder selected when the browser opens; empty: no pre-selection.
  const std::wstring& Root() const { return FRoot; }
  void SetRoot(const std::wstring& value) { FRoot = value; }
  // After Execute: the chosen folder's file-system path, or empty.
  const std::wstring& FolderName() const { return FFolderName; }

  // Why a chosen folder was not taken.
  enum class Refusal { None, PathTooLong, NotInFileSystem };
  // After Execute returned false: None when the browser was cancelled.
  Refusal Refused() const { return FRefused; }
  // The refused folder's name as the browser showed it.
  const std::wstring& RefusedName() const { return FRefusedName; }

  // Shows the browser modally. True only when a folder was chosen and its
  // file-system path is in FolderName; otherwise FolderName is empty.
  bool Execute();

 private:
  Refusal FRefused = Refusal::None;
  std::wstring FRefusedName;
  HWND FOwner;
  std::wstring FTitle;
  std::wstring FRoot;
  std::wstring FFolderName;
};
