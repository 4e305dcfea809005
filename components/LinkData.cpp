#include "components/LinkData.h"

#include <cstdint>

#include "ZEV/Lines.h"
#include "ZEV/TextEncoding.h"
#include "ZEV/TextRules.h"

namespace {

uint32_t ReadLE32(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return value;
}

// The bytes of a NUL-ended string of unit-byte characters at offset, the NUL
// within limit characters and within bytes; false when there is none.
bool TakeEnded(std::string_view bytes, size_t offset, size_t unit, size_t limit, std::string_view& out) {
  if (offset > bytes.size()) return false;
  const size_t available = (bytes.size() - offset) / unit;
  const size_t units = available < limit ? available : limit;
  for (size_t i = 0; i < units; ++i) {
    const std::string_view c = bytes.substr(offset + i * unit, unit);
    if (c.find_first_not_of('\0') == std::string_view::npos) {
      out = bytes.substr(offset, i * unit);
      return true;
    }
  }
  return false;
}

std::wstring DecodeUnits(std::string_view bytes, bool wide, const AnsiDecoder& ansi) {
  return wide ? TextFromUtf16LE(bytes) : ansi(bytes);
}

}  // namespace

std::wstring CutAtNul(const std::wstring& text) { return text.substr(0, text.find(L'\0')); }

std::wstring TextFromUtf16LE(std::string_view bytes) {
  // A memory block may end in half a character: it is no part of the text.
  return DecodeUnicodeText(std::string(bytes.substr(0, bytes.size() & ~size_t{1})), TextEncoding::Utf16LE);
}

std::wstring TextByMark(std::string_view bytes, const AnsiDecoder& ansi) {
  size_t markLength = 0;
  const TextEncoding encoding = DetectByteOrderMark(std::string(bytes.substr(0, 3)), markLength);
  if (encoding == TextEncoding::Utf16LE) return TextFromUtf16LE(bytes.substr(markLength));
  if (encoding == TextEncoding::Utf8) return DecodeUnicodeText(std::string(bytes.substr(markLength)), encoding);
  return ansi(bytes);
}

std::wstring ShortcutUrl(const std::wstring& content) {
  bool inSection = false;
  for (const std::wstring& line : SplitLines(CutAtNul(content))) {
    if (!inSection) {
      inSection = EqualsIgnoringCase(line, L"[InternetShortcut]");
    } else {
      if (StartsWithIgnoringCase(line, L"URL=")) return line.substr(4);
      if (!line.empty() && line[0] == L'[') return {};
    }
  }
  return {};
}

std::wstring ShortcutUrlFromBytes(std::string_view bytes, const AnsiDecoder& ansi) {
  return ShortcutUrl(TextByMark(bytes, ansi));
}

bool LooksLikeUrl(const std::wstring& text) {
  const size_t at = text.find(L"://");
  return at != std::wstring::npos && at >= 1;
}

MozUrl ParseMozUrl(std::string_view utf16Bytes) {
  std::wstring text = CutAtNul(TextFromUtf16LE(utf16Bytes));
  if (!text.empty() && text[0] == L'\uFEFF') text.erase(0, 1);
  const std::vector<std::wstring> lines = SplitLines(text);
  MozUrl result;
  if (lines.size() > 0) result.url = lines[0];
  if (lines.size() > 1) result.title = lines[1];
  return result;
}

std::wstring FirstDescriptorName(std::string_view bytes, bool wide, const AnsiDecoder& ansi) {
  // FILEGROUPDESCRIPTOR: a 32-bit count, then FILEDESCRIPTOR records whose
  // name field of MAX_PATH characters starts 72 bytes in.
  constexpr size_t kNameOffset = 4 + 72;
  constexpr size_t kMaxPath = 260;
  const size_t unit = wide ? 2 : 1;
  if (bytes.size() < kNameOffset + kMaxPath * unit || ReadLE32(bytes, 0) == 0) return {};
  std::string_view name;
  if (!TakeEnded(bytes, kNameOffset, unit, kMaxPath, name)) return {};
  return DecodeUnits(name, wide, ansi);
}

std::wstring FirstDroppedFile(std::string_view bytes, const AnsiDecoder& ansi) {
  // DROPFILES: the offset of the path list, a point, two BOOLs (fNC, fWide).
  constexpr size_t kHeaderSize = 20;
  if (bytes.size() < kHeaderSize) return {};
  const size_t offset = ReadLE32(bytes, 0);
  const bool wide = ReadLE32(bytes, 16) != 0;
  if (offset < kHeaderSize) return {};
  std::string_view path;
  if (!TakeEnded(bytes, offset, wide ? 2 : 1, bytes.size(), path)) return {};
  return DecodeUnits(path, wide, ansi);
}

bool HasUrlExtension(const std::wstring& path) {
  const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  return name.size() >= 4 && EqualsIgnoringCase(name.substr(name.size() - 4), L".url");
}

std::wstring NameWithoutExtension(const std::wstring& path) {
  const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  const size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}
