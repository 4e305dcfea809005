#include "ZEV/IniFile.h"

#include "ZEV/Lines.h"
#include "ZEV/TextRules.h"

#include <cstdint>
#include <utility>

namespace {

// Decimal digits with a minus sign where needed. std::to_wstring would bring
// the C library's whole printf family into the program for this.
std::wstring DecimalText(int value) {
  long long rest = value;
  const bool negative = rest < 0;
  if (negative) rest = -rest;
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + rest % 10));
    rest /= 10;
  } while (rest > 0);
  return negative ? L"-" + digits : digits;
}

bool IsBlank(wchar_t c) { return static_cast<uint32_t>(c) <= 0x20; }

std::wstring Trim(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

struct Parsed {
  enum Kind { Other, Section, Key } kind = Other;
  std::wstring name;
  std::wstring value;
  size_t valueStart = 0;  // where the value begins in the line's text
};

Parsed Parse(const std::wstring& text) {
  Parsed parsed;
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  if (first == text.size()) return parsed;
  if (text[first] == L'[') {
    const size_t close = text.find_last_of(L']');
    if (close != std::wstring::npos && close > first) {
      parsed.kind = Parsed::Section;
      parsed.name = Trim(text.substr(first + 1, close - first - 1));
      return parsed;
    }
  }
  if (text[first] == L';') return parsed;
  const size_t equals = text.find(L'=');
  if (equals == std::wstring::npos) return parsed;
  parsed.kind = Parsed::Key;
  parsed.name = Trim(text.substr(0, equals));
  parsed.valueStart = equals + 1;
  while (parsed.valueStart < text.size() && IsBlank(text[parsed.valueStart])) ++parsed.valueStart;
  parsed.value = Trim(text.substr(parsed.valueStart));
  return parsed;
}

bool IsUtf16(TextEncoding encoding) { return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE; }

// Splits bytes into lines, working in the encoding's code units (bytes, or
// UTF-16 units in their byte order), so that a UTF-16 line end is found as a
// unit.
std::vector<std::string> SplitLines(const std::string& bytes, size_t begin, TextEncoding encoding) {
  const size_t width = IsUtf16(encoding) ? 2 : 1;
  const size_t units = (bytes.size() - begin) / width;
  const size_t low = encoding == TextEncoding::Utf16BE ? 1 : 0;
  const auto unitAt = [&](size_t i) {
    const size_t at = begin + i * width;
    if (width == 1) return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]));
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + low])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1 - low])) << 8;
  };
  std::vector<std::string> lines;
  for (const LineSpan& line : FindLines(units, unitAt))
    lines.push_back(bytes.substr(begin + line.start * width, line.length * width));
  return lines;
}

// Text in the ANSI code page or in UTF-8 holds no NUL byte; UTF-16 without a
// mark, UTF-32 (whose little-endian mark begins as UTF-16's) and binary data
// do. Such a file, and UTF-16 cut in the middle of a unit, cannot be written
// back as it was.
bool CannotBeWrittenBack(const std::string& bytes, TextEncoding encoding, size_t markLength) {
  if (IsUtf16(encoding))
    return bytes.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0 || (bytes.size() - markLength) % 2 != 0;
  return bytes.find('\0') != std::string::npos;
}

}  // namespace

IniFile::IniFile(AnsiConversion ansi) : ansi_(std::move(ansi)) {}

IniFile::IniFile(const std::string& bytes, AnsiConversion ansi) : ansi_(std::move(ansi)) {
  size_t markLength = 0;
  encoding_ = DetectByteOrderMark(bytes, markLength);
  if (CannotBeWrittenBack(bytes, encoding_, markLength)) {
    // Nothing is read from it and nothing written over it: the defaults
    // serve, and the file stays as the user or another program left it.
    keptAsIs_ = bytes;
    return;
  }
  for (auto& lineBytes : SplitLines(bytes, markLength, encoding_)) {
    Line line;
    line.text = encoding_ == TextEncoding::Ansi ? ansi_.toText(lineBytes) : DecodeUnicodeText(lineBytes, encoding_);
    line.bytes = std::move(lineBytes);
    line.read = true;
    lines_.push_back(std::move(line));
  }
}

std::vector<std::wstring> IniFile::Lines() const {
  std::vector<std::wstring> texts;
  for (const auto& line : lines_) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> IniFile::LineBytes() const {
  std::vector<std::string> bytes;
  for (const auto& line : lines_) bytes.push_back(line.read ? line.bytes : Encode(line.text));
  return bytes;
}

std::optional<size_t> IniFile::FindSection(const std::wstring& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Parsed parsed = Parse(lines_[i].text);
    if (parsed.kind == Parsed::Section && EqualsIgnoringCase(parsed.name, section)) return i;
  }
  return std::nullopt;
}

size_t IniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && Parse(lines_[i].text).kind != Parsed::Section) ++i;
  return i;
}

std::optional<size_t> IniFile::KeyLine(const std::wstring& section, const std::wstring& key) const {
  const auto header = FindSection(section);
  if (!header) return std::nullopt;
  const size_t end = SectionEnd(*header);
  for (size_t i = *header + 1; i < end; ++i) {
    const Parsed parsed = Parse(lines_[i].text);
    if (parsed.kind == Parsed::Key && EqualsIgnoringCase(parsed.name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::wstring> IniFile::ReadString(const std::wstring& section, const std::wstring& key) const {
  const auto line = KeyLine(section, key);
  if (!line) return std::nullopt;
  return Parse(lines_[*line].text).value;
}

int IniFile::ReadInteger(const std::wstring& section, const std::wstring& key, int defaultValue) const {
  const auto text = ReadString(section, key);
  if (!text) return defaultValue;
  return ParseInteger(*text).value_or(defaultValue);
}

void IniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  if (const auto found = KeyLine(section, key)) {
    Line& line = lines_[*found];
    const std::wstring text = line.text.substr(0, Parse(line.text).valueStart) + value;
    if (text != line.text) line = Line{text, {}, false};
    return;
  }
  const Line keyLine{key + L"=" + value, {}, false};
  if (const auto header = FindSection(section)) {
    size_t after = *header + 1;
    for (size_t i = after; i < SectionEnd(*header); ++i)
      if (!Trim(lines_[i].text).empty()) after = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after), keyLine);
    return;
  }
  // Sections stay apart: one empty line before the new one unless there is one.
  if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
  lines_.push_back(Line{L"[" + section + L"]", {}, false});
  lines_.push_back(keyLine);
  lines_.push_back(Line{});
}

void IniFile::WriteInteger(const std::wstring& section, const std::wstring& key, int value) {
  WriteString(section, key, DecimalText(value));
}

std::string IniFile::Encode(const std::wstring& text) const {
  return encoding_ == TextEncoding::Ansi ? ansi_.toBytes(text) : EncodeUnicodeText(text, encoding_);
}

std::string IniFile::Serialize() const {
  if (keptAsIs_) return *keptAsIs_;
  std::string out = ByteOrderMark(encoding_);
  const std::string lineEnd = Encode(L"\r\n");
  for (const auto& line : lines_) out += (line.read ? line.bytes : Encode(line.text)) + lineEnd;
  return out;
}

std::optional<int> ParseInteger(const std::wstring& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  unsigned base = 10;
  if (i < text.size() && text[i] == L'$') {
    base = 16, i += 1;
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    base = 16, i += 2;
  }
  if (i == text.size()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    unsigned digit;
    if (c >= L'0' && c <= L'9')
      digit = static_cast<unsigned>(c - L'0');
    else if (base == 16 && c >= L'a' && c <= L'f')
      digit = static_cast<unsigned>(c - L'a' + 10);
    else if (base == 16 && c >= L'A' && c <= L'F')
      digit = static_cast<unsigned>(c - L'A' + 10);
    else
      return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  // Two's complement in 32 bits: a hexadecimal value is a bit pattern.
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}
