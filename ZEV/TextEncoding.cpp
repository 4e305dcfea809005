#include "ZEV/TextEncoding.h"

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

void AppendUnit(std::string& out, char32_t unit, bool bigEndian) {
  const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>((unit >> 8) & 0xFF);
  out.push_back(bigEndian ? high : low);
  out.push_back(bigEndian ? low : high);
}

void AppendUtf16(std::string& out, const std::wstring& text, bool bigEndian) {
  ForEachCodePoint(text, [&out, bigEndian](char32_t c) {
    if (c < 0x10000) return AppendUnit(out, c, bigEndian);
    AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10), bigEndian);
    AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), bigEndian);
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
  if (encoding == TextEncoding::Ansi) throw AnsiNeedsTheSystem();
  std::string out = ByteOrderMark(encoding);
  for (const auto& line : lines) out += EncodeUnicodeText(line + L"\r\n", encoding);
  return out;
}

TextEncoding DetectByteOrderMark(const std::string& bytes, size_t& markLength) {
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    markLength = 3;
    return TextEncoding::Utf8;
  }
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
    markLength = 2;
    return TextEncoding::Utf16LE;
  }
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) {
    markLength = 2;
    return TextEncoding::Utf16BE;
  }
  markLength = 0;
  return TextEncoding::Ansi;
}

std::string ByteOrderMark(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "\xEF\xBB\xBF";
    case TextEncoding::Utf16LE: return "\xFF\xFE";
    case TextEncoding::Utf16BE: return "\xFE\xFF";
    case TextEncoding::Ansi: break;
  }
  return {};
}

std::string EncodeUnicodeText(const std::wstring& text, TextEncoding encoding) {
  std::string out;
  switch (encoding) {
    case TextEncoding::Utf16LE: AppendUtf16(out, text, false); return out;
    case TextEncoding::Utf16BE: AppendUtf16(out, text, true); return out;
    case TextEncoding::Utf8: return ToUtf8(text);
    case TextEncoding::Ansi: break;
  }
  throw AnsiNeedsTheSystem();
}

namespace {

void AppendCodePoint(std::wstring& out, char32_t c) {
  if (sizeof(wchar_t) == 2 && c >= 0x10000) {
    out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(c));
  }
}

std::wstring DecodeUtf16(const std::string& bytes, bool bigEndian) {
  std::wstring out;
  const size_t low = bigEndian ? 1 : 0;
  const auto unit = [&bytes, low](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i + low]) |
                                 (static_cast<unsigned char>(bytes[i + 1 - low]) << 8));
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
  if (bytes.size() % 2) AppendCodePoint(out, 0xFFFD);
  return out;
}

// One U+FFFD for each byte that starts no well-formed sequence.
std::wstring DecodeUtf8(const std::string& bytes) {
  std::wstring out;
  const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t c = 0, least = 0;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, least = 0x10000;
    }
    bool wellFormed = length > 0 && i + length <= bytes.size();
    for (size_t k = 1; wellFormed && k < length; ++k) {
      wellFormed = (byte(i + k) & 0xC0) == 0x80;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    wellFormed = wellFormed && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    AppendCodePoint(out, wellFormed ? c : 0xFFFD);
    i += wellFormed ? length : 1;
  }
  return out;
}

}  // namespace

std::wstring DecodeUnicodeText(const std::string& bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf16LE: return DecodeUtf16(bytes, false);
    case TextEncoding::Utf16BE: return DecodeUtf16(bytes, true);
    case TextEncoding::Utf8: return DecodeUtf8(bytes);
    case TextEncoding::Ansi: break;
  }
  throw AnsiNeedsTheSystem();
}
