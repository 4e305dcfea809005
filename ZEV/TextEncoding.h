// Turning lines of text into the bytes of a text file.
#pragma once

#include <string>
#include <vector>

enum class TextEncoding { Ansi, Utf8, Utf16LE };

// Byte-order mark first, every line (the last one too) ended by CR LF.
// Ansi is the system code page and needs Windows: see EncodeLines in ZEV.h.
std::string EncodeUnicodeLines(const std::vector<std::wstring>& lines, TextEncoding encoding);

// UTF-16 (as wchar_t holds it) to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(const std::wstring& text);
