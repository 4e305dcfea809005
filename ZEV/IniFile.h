// An INI file held whole in memory. Every line is kept with the bytes it was
// read as, so writing one value changes that value's line and nothing else.
//
// Reading rules:
// - Lines end at CR LF, LF or a lone CR; each is written back ended by CR LF.
// - A line whose first non-blank character is "[" and that holds a "]" starts
//   a section; its name lies between the "[" and the last "]".
// - Within a section, a line that holds "=" and does not begin with ";" is a
//   key: the name before the first "=", the value after it.
// - Names and values are trimmed of blanks (control characters and spaces);
//   names match without regard to ASCII case. The first section of a name and
//   its first key of a name are the ones read and written; later ones are kept.
// - A mark chooses UTF-8, UTF-16LE or UTF-16BE; without one the text is in the
//   ANSI code page, which only the system knows, so the caller converts it.
// - A file that cannot be written back as it was read (one that holds NUL
//   bytes without a mark, UTF-32, UTF-16 with half a unit at its end) reads as
//   empty and is kept as it is: Serialize gives its bytes unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ZEV/TextEncoding.h"

class IniFile {
 public:
  // An empty file that does not exist yet: written in the ANSI code page.
  explicit IniFile(AnsiConversion ansi);
  // The whole content of an existing file; it is written back in its encoding.
  IniFile(const std::string& bytes, AnsiConversion ansi);

  TextEncoding encoding() const { return encoding_; }
  // The text of each line, without its line end.
  std::vector<std::wstring> Lines() const;
  // The bytes each line is written as, without its line end.
  std::vector<std::string> LineBytes() const;
  // The index of the line that holds a key, if there is one.
  std::optional<size_t> KeyLine(const std::wstring& section, const std::wstring& key) const;

  std::optional<std::wstring> ReadString(const std::wstring& section, const std::wstring& key) const;
  // The value as ParseInteger reads it; defaultValue when missing or not a number.
  int ReadInteger(const std::wstring& section, const std::wstring& key, int defaultValue) const;
  // Replaces the value of an existing key in place (what precedes the value
  // stays as written); adds a missing key after the last non-empty line of its
  // section, and a missing section at the end, followed by one empty line.
  void WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  void WriteInteger(const std::wstring& section, const std::wstring& key, int value);

  // Whether the file is kept as it is, whatever is written to the model.
  bool keptAsIs() const { return keptAsIs_.has_value(); }
  // The whole file: its mark, then every line ended by CR LF.
  std::string Serialize() const;

 private:
  struct Line {
    std::wstring text;
    std::string bytes;  // as read; used while the line is unchanged
    bool read = false;  // false for a line made or changed here
  };
  std::optional<size_t> FindSection(const std::wstring& section) const;
  // One past the last line of the section that starts at header.
  size_t SectionEnd(size_t header) const;
  std::string Encode(const std::wstring& text) const;

  AnsiConversion ansi_;
  TextEncoding encoding_ = TextEncoding::Ansi;
  std::vector<Line> lines_;
  std::optional<std::string> keptAsIs_;
};

// A whole value as an integer: an optional sign, then decimal digits, or
// hexadecimal digits after "$" or "0x". Decimal must fit in 32 signed bits;
// hexadecimal is taken as a 32-bit pattern ("$FFFFFFFF" is -1). Anything
// else, an empty text or surrounding blanks included, gives nothing.
std::optional<int> ParseInteger(const std::wstring& text);
