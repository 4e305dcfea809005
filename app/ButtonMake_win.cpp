// The Make command: the name and URL fields become an Internet shortcut file
// in the creation place.
#include "app/main.h"

#include "ZEV/Files_win.h"
#include "ZEV/TextEncoding.h"
#include "ZEV/TextRules.h"
#include "app/ControlIds.h"
#include "app/Dialogs_win.h"
#include "app/Shortcut.h"
#include "app/Texts.h"

namespace {

// A line for each file of the save's own left beside the shortcut: what it
// holds, then where it is, so that nothing stays there unsaid.
std::wstring LeftFilesNote(const std::vector<LeftFile>& left) {
  std::wstring note;
  for (const LeftFile& file : left)
    note += std::wstring(L"\r\n") + (file.holdsOldBytes ? texts::kLeftOldBytes : texts::kLeftNewBytes) + L"\r\n" +
            file.path;
  return note;
}

}  // namespace

void TmainForm::ButtonMakeClick() {
  const std::wstring name = ControlText(IDC_EDIT_NAME);
  const std::wstring url = ControlText(IDC_EDIT_URL);
  // Make is disabled while a field is empty; a click that gets through anyway does nothing.
  if (name.empty() || url.empty()) return;
  if (!IsValidFileName(name)) return ShowErrorBox(handle_, texts::kForbiddenName);

  const std::wstring path = ShortcutPath(MSC, name);
  // A device name would send the bytes to the device and look like success.
  if (IsDeviceName(name)) return ShowInformation(handle_, NotMadeMessage(MSC, name));
  if (FileExists(path) && !AskYesNo(handle_, OverwriteQuestion(path))) return;

  std::vector<LeftFile> left;
  bool written = false;
  try {
    written = SaveStringsGuarded(ShortcutLines(url), path, TextEncoding::Utf16LE, &left);
  } catch (const WriteError& error) {
    return ShowErrorBox(handle_, error.message() + LeftFilesNote(error.left()));
  }
  ShowInformation(handle_, written ? MadeMessage(MSC, name) + LeftFilesNote(left) : NotMadeMessage(MSC, name));
}
