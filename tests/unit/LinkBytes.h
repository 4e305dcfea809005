// Builders of the byte blocks that a drop delivers, for the readers' tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZEV/TextEncoding.h"

inline std::string Utf8(const std::wstring& text) { return ToUtf8(text); }
inline std::string ToUtf8ForMessage(const std::wstring& text) { return ToUtf8(text); }

// UTF-16LE without a mark, whatever the width of wchar_t.
inline std::string Utf16LE(const std::wstring& text) {
  std::string out;
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (wchar_t w : text) {
    const uint32_t c = static_cast<uint32_t>(w);
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

inline std::string Le32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// FILEGROUPDESCRIPTOR blocks: a count, then records of 72 bytes of fields
// and a name field of 260 characters.
inline std::string DescriptorW(const std::vector<std::wstring>& names) {
  std::string out = Le32(static_cast<uint32_t>(names.size()));
  for (const auto& name : names) {
    std::string field = Utf16LE(name);
    field.resize(520, '\0');
    out += std::string(72, '\0') + field;
  }
  return out;
}
inline std::string DescriptorA(const std::vector<std::string>& names) {
  std::string out = Le32(static_cast<uint32_t>(names.size()));
  for (const auto& name : names) {
    std::string field = name;
    field.resize(260, '\0');
    out += std::string(72, '\0') + field;
  }
  return out;
}

// DROPFILES blocks: the list's offset, a point, fNC, fWide, then the paths,
// each NUL-ended, and a final NUL.
inline std::string DropFilesW(const std::vector<std::wstring>& paths) {
  std::string out = Le32(20) + std::string(12, '\0') + Le32(1);
  for (const auto& path : paths) out += Utf16LE(path) + std::string(2, '\0');
  return out + std::string(2, '\0');
}
inline std::string DropFilesA(const std::vector<std::string>& paths) {
  std::string out = Le32(20) + std::string(12, '\0') + Le32(0);
  for (const auto& path : paths) out += path + '\0';
  return out + '\0';
}
