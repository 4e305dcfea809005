// The program's own message box: a text, an optional system icon and a row of
// buttons, laid out to fit the work area of the owner's monitor. A text too
// wide for it wraps, within a word where a word (a long path) does not fit;
// "&" reads as typed. It takes the keys of the system's message box: Enter
// answers the default button, the access keys (with or without Alt) their
// button, Tab and the arrow keys move between the buttons, and Ctrl+C (or
// Ctrl+Insert) copies title, text and buttons as plain text. Moved to a
// monitor with another scale, it lays itself out again for that scale.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>

// Shows the box modal to owner, titled "Tavo", centred over the work area of
// the owner's monitor; buttons are control ids (IDOK, IDYES, IDNO), the first
// is the default. An error or warning icon comes with its system sound.
// Returns the id of the button pressed; Esc and the close box answer IDOK in a
// box with OK only and do nothing otherwise (the close box is disabled there).
// Nothing when the box could not be shown: the user saw and heard nothing.
// What stops the box once it is shown is thrown.
std::optional<int> ShowBox(HWND owner, const std::wstring& text, LPCWSTR systemIcon,
                           std::initializer_list<int> buttons);

// Control ids, as in the system's message box: the text and the icon.
inline constexpr int kBoxTextId = 0xFFFF;
inline constexpr int kBoxIconId = 1088;
