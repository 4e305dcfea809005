// The program's boxes: questions, the error report and the information dialog.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

// Every box is the program's own (Box_win.h): it keeps within the work area of
// its monitor and wraps a long path. Where the system will not show it, the
// system's message box shows the same text with the same icon and buttons.
// A report (error or information) is shown once and throws nothing.

// An error box titled "Tavo": the program's report of a failure.
void ShowErrorBox(HWND owner, const std::wstring& text);
// The error report for whatever was thrown; call it only from a catch block.
void ReportCurrentException(HWND owner) noexcept;
// A warning box with Yes and No; true for Yes. Throws when neither box can be
// shown, or what stopped the box once it was shown.
bool AskYesNo(HWND owner, const std::wstring& text);
// A dialog with the text shown literally, an OK button and no icon, titled
// "Tavo" and centred over the work area of the owner's monitor.
void ShowInformation(HWND owner, const std::wstring& text);
