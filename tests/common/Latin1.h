// Latin-1 stands in for the system's ANSI code page where there is no
// Windows: every byte is the character of the same number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ZEV/TextEncoding.h"

inline std::wstring Latin1Text(std::string_view bytes) {
  std::wstring text;
  for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

// Characters beyond Latin-1 become "?", as a code page's best fit would.
inline std::string Latin1Bytes(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) bytes.push_back(static_cast<uint32_t>(c) < 0x100 ? static_cast<char>(c) : '?');
  return bytes;
}

inline AnsiConversion Latin1() { return {Latin1Text, Latin1Bytes}; }
