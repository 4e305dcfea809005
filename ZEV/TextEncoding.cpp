#include "ZEV/TextEncoding.h"

#include <stdexcept>

namespace {

// Code points of text, whether wchar_t is UTF-16 (Windows) or UTF-32 (Linux).
template <typename Visit>
void ForEachCodePoint(const std::wstring& text, Visit visit) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]) & (sizeof(wchar_t) == 2 ? 0xFFFF : 0xFFFFFFFF);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    visit(c);
  }
}

void AppendUnit(std::string& out, char32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

void AppendUtf16LE(std::string& out, const std::wstring& text) {
  ForEachCodePoint(text, [&out](char32_t c) {
    if (c < 0x10000) return AppendUnit(out, c);
    AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
    AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
  });
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  ForEachCodePoint(text, [&out](char32_t c) { AppendUtf8(out, c); });
  return out;
}

std::string EncodeUnicodeLines(const std::vector<std::wstring>& lines, TextEncoding encoding) {
  std::string out;
  switch (encoding) {
    case TextEncoding::Utf16LE:
      out = "\xFF\xFE";
      for (const auto& line : lines) AppendUtf16LE(out, line + L"\r\n");
      return out;
    case TextEncoding::Utf8:
      out = "\xEF\xBB\xBF";
      for (const auto& line : lines) out += ToUtf8(line + L"\r\n");
      return out;
    case TextEncoding::Ansi: break;
  }
  throw std::invalid_argument("EncodeUnicodeLines: the ANSI code page needs the system");
}
