// The Place command: the folder browser chooses a new creation place.
#include "app/main.h"

#include "ZEV/Folders_win.h"
#include "ZEV/TextRules.h"
#include "app/Shortcut.h"
#include "app/Texts.h"
#include "components/FolderDialog.h"

void TmainForm::ButtonPlaceClick() {
  FolderDlg->SetTitle(texts::kPlacePrompt);
  // Opens at Favorites every time, whatever the current place is.
  FolderDlg->SetRoot(GetShellFolderPath(kFavoritesShellFolder));
  if (!FolderDlg->Execute()) return;
  // A drive root ("C:\") keeps its backslash; any other folder loses it.
  MSC = RemoveTrailingBackslash(FolderDlg->FolderName() + L"\\");
  SetWindowTextW(handle_, PlaceCaption(MSC).c_str());
  if (MSC.back() != L'\\') MSC += L'\\';
}
