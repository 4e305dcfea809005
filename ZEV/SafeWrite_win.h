// Replacing a file's content in one step.
#pragma once

#include <string>

// Writes bytes beside path and then puts them in its place in one step, so a
// failed write leaves any existing file as it was. Throws Win32Error.
void WriteFileReplacing(const std::wstring& path, const std::string& bytes);
