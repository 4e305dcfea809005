// The Place command: the folder browser chooses a new creation place.
#include "app/main.h"

#include "ZEV/Folders_win.h"
#include "ZEV/TextRules.h"
#include "app/Dialogs_win.h"
#include "app/Shortcut.h"
#include "app/Texts.h"
#include "components/FolderDialog.h"

void TmainForm::ButtonPlaceClick() {
  FolderDlg->SetTitle(texts::kPlacePrompt);
  // Opens at Favorites every time, whatever the current place is.
  FolderDlg->SetRoot(GetShellFolderPath(kFavoritesShellFolder));
  if (!FolderDlg->Execute()) {
    // The place stays as it was; the user learns why the choice did not count.
    const TFolderDlg::Refusal refused = FolderDlg->Refused();
    if (refused == TFolderDlg::Refusal::None) return;
    const wchar_t* why =
        refused == TFolderDlg::Refusal::PathTooLong ? texts::kPlaceTooLong : texts::kPlaceNotFileSystem;
    ShowErrorBox(handle_, FolderDlg->RefusedName() + why);
    return;
  }
  // A drive root ("C:\") keeps its backslash; any other folder loses it.
  MSC = RemoveTrailingBackslash(FolderDlg->FolderName() + L"\\");
  SetWindowTextW(handle_, PlaceCaption(MSC).c_str());
  if (MSC.back() != L'\\') MSC += L'\\';
}
