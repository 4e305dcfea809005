#include "ZEV/IniFile_win.h"

#include <windows.h>

#include <cstdint>

#include "ZEV/Ansi_win.h"
#include "ZEV/Files_win.h"
#include "ZEV/Handles_win.h"
#include "ZEV/SafeWrite_win.h"
#include "ZEV/Win32Error.h"

AnsiConversion SystemAnsiConversion() { return {AnsiToText, TextToAnsi}; }

IniFile ReadIniFile(const std::wstring& path) {
  UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return IniFile(SystemAnsiConversion());
    throw Win32Error(error, path);
  }
  return IniFile(ReadToEnd(file.get(), SIZE_MAX, path), SystemAnsiConversion());
}

void WriteIniFile(const std::wstring& path, const IniFile& file) {
  // A file that could not be read is not made worse by writing over it.
  if (file.keptAsIs()) return;
  // The settings are written as the window closes, when nothing can be said
  // any more: a side file that another program holds stays in the data folder.
  static_cast<void>(WriteFileReplacing(path, file.Serialize()));
}
