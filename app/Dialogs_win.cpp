#include "app/Dialogs_win.h"

#include <new>

#include "ZEV/Win32Error.h"
#include "app/Box_win.h"
#include "app/Texts.h"

namespace {

// The program's box, or where it cannot be shown the system's message box
// with the same buttons and icon, laid out by the system; the id of the
// button pressed.
int ShowBoxOrSystemBox(HWND owner, const std::wstring& text, LPCWSTR systemIcon, std::initializer_list<int> buttons,
                       UINT systemStyle) {
  if (const std::optional<int> answer = ShowBox(owner, text, systemIcon, buttons)) return *answer;
  const int answer = MessageBoxW(owner, text.c_str(), texts::kAppTitle, systemStyle);
  ThrowLastErrorIf(answer == 0);
  return answer;
}

// A report, shown once: a box that fails once it is there is not shown again.
void ShowReport(HWND owner, const std::wstring& text, LPCWSTR systemIcon, UINT systemStyle) noexcept {
  try {
    ShowBoxOrSystemBox(owner, text, systemIcon, {IDOK}, MB_OK | systemStyle);
  } catch (...) {
    // The user has seen it, or nothing can show it.
  }
}

}  // namespace

void ShowErrorBox(HWND owner, const std::wstring& text) { ShowReport(owner, text, IDI_ERROR, MB_ICONERROR); }

void ReportCurrentException(HWND owner) noexcept {
  try {
    try {
      throw;
    } catch (const Win32Error& error) {
      ShowErrorBox(owner, error.message());
    } catch (const std::bad_alloc&) {
      ShowErrorBox(owner, SystemMessage(ERROR_NOT_ENOUGH_MEMORY));
    } catch (const std::exception& error) {
      const std::string what = error.what();
      ShowErrorBox(owner, std::wstring(what.begin(), what.end()));
    }
  } catch (...) {
    // Nothing more can be said; the program goes on.
  }
}

bool AskYesNo(HWND owner, const std::wstring& text) {
  return ShowBoxOrSystemBox(owner, text, IDI_WARNING, {IDYES, IDNO}, MB_YESNO | MB_ICONWARNING) == IDYES;
}

void ShowInformation(HWND owner, const std::wstring& text) { ShowReport(owner, text, nullptr, 0); }
