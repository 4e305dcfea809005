// Settings files, read and written whole (IniFile.h holds the rules).
#pragma once

#include <string>

#include "ZEV/IniFile.h"
#include "ZEV/TextEncoding.h"

// Conversion between text and the system's ANSI code page.
AnsiConversion SystemAnsiConversion();
// The file's content; a file (or folder) that does not exist reads as empty.
// Throws Win32Error when the file exists but cannot be read.
IniFile ReadIniFile(const std::wstring& path);
// Writes the whole file through WriteFileReplacing. Throws Win32Error.
void WriteIniFile(const std::wstring& path, const IniFile& file);
