// The program's boxes: questions, the error report and the information dialog.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

// Every box is the program's own (Box_win.h): it keeps within the work area of
// its monitor and wraps a long path.

// An error box titled "Tavo": the program's report of a failure.
void ShowErrorBox(HWND owner, const std::wstring& text);
// The error report for whatever was thrown; call it only from a catch block.
void ReportCurrentException(HWND owner) noexcept;
// A warning box with Yes and No; true for Yes. Throws Win32Error when it
// cannot be shown.
bool AskYesNo(HWND owner, const std::wstring& text);
// A dialog with the text shown literally, an OK button and no icon, titled
// "Tavo" and centred over the work area of the owner's monitor.
void ShowInformation(HWND owner, const std::wstring& text);
