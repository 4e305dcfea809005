// File checks, the executable's folder and the guarded save of a list of lines.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ZEV/SafeWrite_win.h"
#include "ZEV/TextEncoding.h"

// False for an empty path or a drive letter whose drive does not answer.
bool IsDriveReady(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool FileExistsOnReadyDrive(const std::wstring& path);
// The folder that holds the running executable, without a final "\".
std::wstring ExecutableFolder();
// The bytes of an open file from where it stands to its end, at most limit of
// them. Throws Win32Error, naming context, when a read fails.
std::string ReadToEnd(HANDLE file, size_t limit, const std::wstring& context);

// Like EncodeUnicodeLines, and the system's ANSI code page for Ansi.
std::string EncodeLines(const std::vector<std::wstring>& lines, TextEncoding encoding);
// Refuses (false) when a file exists at path but cannot be opened exclusively;
// otherwise writes the lines. Then makes the executable's folder current.
// Throws Win32Error when the file cannot be written. A written file can leave
// a file of the write's own beside it (WriteFileReplacing): given left, it
// gets the list.
bool SaveStringsGuarded(const std::vector<std::wstring>& lines, const std::wstring& path, TextEncoding encoding,
                        std::vector<LeftFile>* left = nullptr);
