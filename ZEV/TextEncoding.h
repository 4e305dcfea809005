// Turning lines of text into the bytes of a text file, and bytes back into text.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Conversions between text and the system's ANSI code page. Only the system
// knows the code page, so the readers that need no Windows take them from
// their callers.
using AnsiDecoder = std::function<std::wstring(std::string_view)>;
using AnsiEncoder = std::function<std::string(const std::wstring&)>;
struct AnsiConversion {
  AnsiDecoder toText;
  AnsiEncoder toBytes;
};

// Thrown when a routine here is given Ansi: the code page needs the system.
// Its own type rather than std::invalid_argument keeps the runtime's string
// exceptions out of Tavo.exe (see app/LeanRuntime_win.cpp).
class AnsiNeedsTheSystem : public std::exception {
 public:
  const char* what() const noexcept override { return "the ANSI code page needs the system"; }
};

// Byte-order mark first, every line (the last one too) ended by CR LF.
// Ansi is the system code page and needs Windows: see EncodeLines in Files_win.h.
std::string EncodeUnicodeLines(const std::vector<std::wstring>& lines, TextEncoding encoding);

// UTF-16 (as wchar_t holds it) to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(const std::wstring& text);

// The encoding named by a byte-order mark at the start of bytes, and the
// mark's length; Ansi and 0 when there is no mark.
TextEncoding DetectByteOrderMark(const std::string& bytes, size_t& markLength);
// The mark written at the start of a file in this encoding; empty for Ansi.
std::string ByteOrderMark(TextEncoding encoding);
// Text as Utf8 or UTF-16 bytes, without a mark or line ends.
std::string EncodeUnicodeText(const std::wstring& text, TextEncoding encoding);
// Utf8 or UTF-16 bytes (no mark) as text; ill-formed sequences become U+FFFD.
std::wstring DecodeUnicodeText(const std::string& bytes, TextEncoding encoding);
