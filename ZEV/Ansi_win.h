// Text and the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>

// Text from bytes in the system's ANSI code page, and back. Throw Win32Error.
std::wstring AnsiToText(std::string_view bytes);
std::string TextToAnsi(const std::wstring& text);
