// The program's boxes: questions, the error report and the information dialog.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

// An error box titled "Tavo": the program's report of a failure.
void ShowErrorBox(HWND owner, const std::wstring& text);
// The error report for whatever was thrown; call it only from a catch block.
void ReportCurrentException(HWND owner) noexcept;
// A warning box with Yes and No; true for Yes.
bool AskYesNo(HWND owner, const std::wstring& text);
// A dialog with the text shown literally, an OK button and no icon, titled
// "Tavo" and centred over the work area of the owner's monitor.
void ShowInformation(HWND owner, const std::wstring& text);

// Control id of the information dialog's text, as in the system's message box.
inline constexpr int kInformationTextId = 0xFFFF;
