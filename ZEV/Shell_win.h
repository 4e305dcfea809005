// The shell call.
#pragma once

#include <windows.h>

#include <string>

// The shell's default verb on file; failures are not reported.
void ShellOpen(HWND owner, const std::wstring& file, const std::wstring& parameters, const std::wstring& directory,
               int showCommand);
