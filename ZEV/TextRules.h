// Path and file-name rules of the utility unit that need no Windows.
#pragma once

#include <string>

// Drops one final "\" so that a folder in folder form reads as a path again.
std::wstring RemoveTrailingBackslash(const std::wstring& path);

// False when the name holds one of \ / : * ? < > | ; nothing else is judged.
bool IsValidFileName(const std::wstring& name);

// True when Windows would open a device instead of a file for this name with
// an extension appended: CON, PRN, AUX, NUL, COM1-9, LPT1-9 in any case,
// also followed by an extension or trailing spaces.
bool IsDeviceName(const std::wstring& name);

// Comparisons that fold the letters A-Z and a-z only, as file formats and
// Windows names do; other characters must match exactly.
bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix);
bool EqualsIgnoringCase(const std::wstring& text, const std::wstring& other);

// The text before the first CR or LF: a value that must stay on one line.
std::wstring FirstLine(const std::wstring& text);
