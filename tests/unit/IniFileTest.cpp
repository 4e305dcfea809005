#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "ZEV/IniFile.h"
#include "tests/common/Latin1.h"

namespace {

// A conversion that loses every byte beyond ASCII, to show that lines the
// model does not change are written back from the bytes they were read as.
AnsiConversion Lossy() {
  return {[](std::string_view bytes) {
            std::wstring text;
            for (unsigned char b : bytes) text.push_back(b < 0x80 ? static_cast<wchar_t>(b) : L'\xFFFD');
            return text;
          },
          [](const std::wstring& text) {
            std::string bytes;
            for (wchar_t c : text) bytes.push_back(static_cast<uint32_t>(c) < 0x80 ? static_cast<char>(c) : '?');
            return bytes;
          }};
}

std::string Utf16(const std::wstring& text, bool bigEndian = false) {
  std::string bytes;
  for (wchar_t c : text) {
    const char low = static_cast<char>(c & 0xFF), high = static_cast<char>((c >> 8) & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

std::string Utf32(const std::wstring& text, bool bigEndian) {
  std::string bytes;
  for (wchar_t c : text) {
    std::string unit{static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF), '\0', '\0'};
    if (bigEndian) unit = std::string(unit.rbegin(), unit.rend());
    bytes += unit;
  }
  return bytes;
}

std::string AfterWritingPosition(const std::string& bytes, int top, int left) {
  IniFile ini(bytes, Latin1());
  ini.WriteInteger(L"Window", L"Top", top);
  ini.WriteInteger(L"Window", L"Left", left);
  return ini.Serialize();
}

}  // namespace

TEST(ParseInteger, DecimalAndHexadecimalWithOptionalSign) {
  struct Case {
    const wchar_t* text;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {L"0", 0},
      {L"162", 162},
      {L"-5", -5},
      {L"+7", 7},
      {L"007", 7},
      {L"2147483647", 2147483647},
      {L"-2147483648", -2147483647 - 1},
      {L"2147483648", std::nullopt},
      {L"-2147483649", std::nullopt},
      {L"99999999999999999999", std::nullopt},
      {L"0x1F", 31},
      {L"0X1f", 31},
      {L"$ff", 255},
      {L"$C8", 200},
      {L"-$10", -16},
      {L"-0x10", -16},
      {L"$FFFFFFFF", -1},
      {L"0x80000000", -2147483647 - 1},
      {L"$100000000", std::nullopt},
      {L"abc", std::nullopt},
      {L"", std::nullopt},
      {L"-", std::nullopt},
      {L"0x", std::nullopt},
      {L"$", std::nullopt},
      {L"12a", std::nullopt},
      {L"1 2", std::nullopt},
      {L" 12", std::nullopt},
      {L"--5", std::nullopt},
      {L"$-5", std::nullopt},
      {L"0x0x5", std::nullopt},
      {L"1e3", std::nullopt},
      {L"\xFF11\xFF12", std::nullopt},  // full-width digits
  };
  for (const Case& c : cases) {
    const auto actual = ParseInteger(c.text);
    EXPECT_EQ(actual, c.expected) << "text \"" << std::string(c.text, c.text + wcslen(c.text)) << "\" gave "
                                  << (actual ? std::to_string(*actual) : "nothing");
  }
}

TEST(IniFile, ReadsIntegersByNameWithoutRegardToCase) {
  struct Case {
    const char* file;
    int expectedTop;  // the default is 162
  };
  const Case cases[] = {
      {"[Window]\r\nTop=10\r\n", 10},
      {"[window]\r\nTOP=11\r\n", 11},
      {"[WINDOW]\r\ntop = 12 \r\n", 12},
      {"  [ Window ]  \r\n\tTop\t=\t13\r\n", 13},
      {"[Window] ; where it was\r\nTop=14\r\n", 14},
      {"[Window]\nTop=0x0F\n", 15},
      {"[Window]\rTop=$10\r", 16},
      {"[Window]\r\nTop=abc\r\n", 162},
      {"[Window]\r\nTop=\r\n", 162},
      {"[Window]\r\nLeft=5\r\n", 162},
      {"Top=5\r\n[Window]\r\n", 162},
      {"[Other]\r\nTop=5\r\n", 162},
      {"[Window]\r\n;Top=5\r\n", 162},
      {"[Window]\r\nTop\r\n", 162},
      {"[Windows]\r\nTop=5\r\n", 162},
      {"[Window]\r\n[Other]\r\nTop=5\r\n", 162},
      {"[Window]\r\nTop=17\r\nTop=99\r\n", 17},
      {"[Window]\r\nLeft=1\r\n[Other]\r\nx=1\r\n[Window]\r\nTop=99\r\n", 162},
      {"[Window]\r\nTop=18=19\r\n", 162},
      {"", 162},
  };
  for (const Case& c : cases) {
    const IniFile ini(c.file, Latin1());
    EXPECT_EQ(ini.ReadInteger(L"Window", L"Top", 162), c.expectedTop) << "file: " << c.file;
  }
}

TEST(IniFile, WritesTheTwoValuesAndKeepsEveryOtherLineInItsPlace) {
  struct Case {
    const char* before;
    const char* after;  // after writing Top=1 and Left=2
  };
  const Case cases[] = {
      // A file that did not exist, and an empty one.
      {"", "[Window]\r\nTop=1\r\nLeft=2\r\n\r\n"},
      // Values replaced in place; the key's spelling and spacing stay.
      {"[window]\r\ntop = 50\r\nLEFT=60\r\n\r\n", "[window]\r\ntop = 1\r\nLEFT=2\r\n\r\n"},
      {"[Window]\r\nLeft=7\r\nWidth=9\r\nTop=8\r\n", "[Window]\r\nLeft=2\r\nWidth=9\r\nTop=1\r\n"},
      // A missing key goes after the last non-empty line of its section.
      {"; note\r\n[Window]\r\nWidth=9\r\n\r\n[Other]\r\nx=1\r\n\r\n",
       "; note\r\n[Window]\r\nWidth=9\r\nTop=1\r\nLeft=2\r\n\r\n[Other]\r\nx=1\r\n\r\n"},
      {"[Window]\r\n[Other]\r\n", "[Window]\r\nTop=1\r\nLeft=2\r\n[Other]\r\n"},
      {"[Window]\r\nLeft=5\r\n;c\r\n\r\n\r\n", "[Window]\r\nLeft=2\r\n;c\r\nTop=1\r\n\r\n\r\n"},
      // A missing section goes at the end, one empty line before and after it.
      {"[Other]\r\nx=1\r\n", "[Other]\r\nx=1\r\n\r\n[Window]\r\nTop=1\r\nLeft=2\r\n\r\n"},
      {"[Other]\r\nx=1\r\n\r\n", "[Other]\r\nx=1\r\n\r\n[Window]\r\nTop=1\r\nLeft=2\r\n\r\n"},
      // Line ends become CR LF; a last line without one gets it.
      {"a\nb\rc\r\n[Window]\nTop=3", "a\r\nb\r\nc\r\n[Window]\r\nTop=1\r\nLeft=2\r\n"},
      // Only the first section and key of the name are written.
      {"[Window]\r\nTop=3\r\nTop=4\r\n[Window]\r\nLeft=5\r\n",
       "[Window]\r\nTop=1\r\nTop=4\r\nLeft=2\r\n[Window]\r\nLeft=5\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AfterWritingPosition(c.before, 1, 2), c.after) << "before: " << c.before;
}

TEST(IniFile, WritesNegativeValuesInDecimal) {
  IniFile ini(Latin1());
  ini.WriteInteger(L"Window", L"Top", -1500);
  ini.WriteInteger(L"Window", L"Left", 0x7FFFFFFF);
  EXPECT_EQ(ini.Serialize(), "[Window]\r\nTop=-1500\r\nLeft=2147483647\r\n\r\n");
  EXPECT_EQ(ini.encoding(), TextEncoding::Ansi);
}

TEST(IniFile, WritingTheSameValueAgainChangesNothing) {
  const std::string file = "[Window]\r\nTop=1\r\nLeft=2\r\n";
  EXPECT_EQ(AfterWritingPosition(file, 1, 2), file);
}

TEST(IniFile, KeepsTheEncodingItWasReadIn) {
  struct Case {
    std::string before, after;
    TextEncoding encoding;
  };
  const std::wstring text = L"[\x8A2D\x5B9A]\r\n\x540D=\x5024\r\n[Window]\r\nTop=5\r\n";
  const std::wstring written = L"[\x8A2D\x5B9A]\r\n\x540D=\x5024\r\n[Window]\r\nTop=1\r\nLeft=2\r\n";
  const Case cases[] = {
      {"\xFF\xFE" + Utf16(text), "\xFF\xFE" + Utf16(written), TextEncoding::Utf16LE},
      {"\xFE\xFF" + Utf16(text, true), "\xFE\xFF" + Utf16(written, true), TextEncoding::Utf16BE},
      {"\xEF\xBB\xBF[\xE8\xA8\xAD\xE5\xAE\x9A]\r\n\xE5\x90\x8D=\xE5\x80\xA4\r\n[Window]\r\nTop=5\r\n",
       "\xEF\xBB\xBF[\xE8\xA8\xAD\xE5\xAE\x9A]\r\n\xE5\x90\x8D=\xE5\x80\xA4\r\n[Window]\r\nTop=1\r\nLeft=2\r\n",
       TextEncoding::Utf8},
      // Shift-JIS bytes, one of whose trail bytes is "]" or "\".
      {"[\x90\xDD\x92\xE8]\r\n\x83\x5C=\x83\x5D\r\n[Window]\r\nTop=5\r\n",
       "[\x90\xDD\x92\xE8]\r\n\x83\x5C=\x83\x5D\r\n[Window]\r\nTop=1\r\nLeft=2\r\n", TextEncoding::Ansi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniFile(c.before, Latin1()).encoding(), c.encoding);
    EXPECT_EQ(AfterWritingPosition(c.before, 1, 2), c.after);
  }
}

TEST(IniFile, ReadsUtf16LineEndsAsWholeUnits) {
  // U+0D0A holds the bytes of CR and LF but ends no line, in either byte order.
  const std::wstring text = L"[Window]\r\nName=\x0D0A\r\nTop=7\r\n";
  for (const std::string& file : {"\xFF\xFE" + Utf16(text), "\xFE\xFF" + Utf16(text, true)}) {
    const IniFile ini(file, Latin1());
    EXPECT_EQ(ini.Lines(), (std::vector<std::wstring>{L"[Window]", L"Name=\x0D0A", L"Top=7"}));
    EXPECT_EQ(ini.ReadInteger(L"Window", L"Top", 0), 7);
    EXPECT_EQ(ini.Serialize(), file);
  }
}

TEST(IniFile, AFileItCannotWriteBackAsItWasIsReadAsEmptyAndKeptByteForByte) {
  const std::wstring text = L"[\x8A2D\x5B9A]\r\n\x540D=\x5024\r\n[Window]\r\nTop=5\r\nLeft=6\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-16LE without a mark", Utf16(text)},
      {"UTF-16BE without a mark", Utf16(text, true)},
      {"UTF-32LE with its mark", Utf32(L"\xFEFF" + text, false)},
      {"UTF-32BE with its mark", Utf32(L"\xFEFF" + text, true)},
      {"UTF-16LE ending in half a unit", "\xFF\xFE" + Utf16(text) + "x"},
      {"UTF-16BE ending in half a unit", "\xFE\xFF" + Utf16(text, true) + "x"},
      {"a NUL byte in ANSI text", std::string("[Window]\r\nTop=5") + '\0' + "\r\nLeft=6\r\n"},
  };
  for (const Case& c : cases) {
    IniFile ini(c.bytes, Latin1());
    EXPECT_TRUE(ini.keptAsIs()) << c.what;
    EXPECT_EQ(ini.ReadInteger(L"Window", L"Top", 162), 162) << c.what;
    ini.WriteInteger(L"Window", L"Top", 1);
    ini.WriteInteger(L"Window", L"Left", 2);
    EXPECT_EQ(ini.Serialize(), c.bytes) << c.what;
  }
  // What it can read stays writable.
  for (const std::string& readable : {std::string(), "\xFF\xFE" + Utf16(text), "\xFE\xFF" + Utf16(text, true),
                                      std::string("\xEF\xBB\xBF[Window]\r\n"), std::string("[\x90\xDD]\r\n")})
    EXPECT_FALSE(IniFile(readable, Latin1()).keptAsIs()) << readable;
}

TEST(IniFile, UnchangedLinesAreWrittenAsTheBytesTheyWereReadAs) {
  // Bytes that the code page conversion would not bring back.
  const std::string untouched = "\x81\x20\xFD\xFF=\x80\r\n[\xA0]\r\n";
  EXPECT_EQ(AfterWritingPosition(untouched, 1, 2), untouched + "\r\n[Window]\r\nTop=1\r\nLeft=2\r\n\r\n");
  IniFile ini(untouched + "[Window]\r\nTop=5\r\n", Lossy());
  ini.WriteInteger(L"Window", L"Top", 6);
  EXPECT_EQ(ini.Serialize(), untouched + "[Window]\r\nTop=6\r\n");
}

TEST(IniFile, KeyLineFindsTheLineThatHoldsTheKey) {
  const IniFile ini("x=1\r\n[a]\r\nk=1\r\n[Window]\r\n\r\nleft=3\r\n", Latin1());
  EXPECT_EQ(ini.KeyLine(L"window", L"Left"), std::optional<size_t>(5));
  EXPECT_EQ(ini.KeyLine(L"Window", L"k"), std::nullopt);
  EXPECT_EQ(ini.ReadString(L"A", L"K"), std::optional<std::wstring>(L"1"));
}

TEST(IniFile, WritesIntegersAsPlainDecimals) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-1500, "-1500"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& c : cases) {
    IniFile ini(Latin1());
    ini.WriteInteger(L"Window", L"Top", c.value);
    EXPECT_EQ(ini.Serialize(), std::string("[Window]\r\nTop=") + c.text + "\r\n\r\n") << c.value;
    EXPECT_EQ(ini.ReadInteger(L"Window", L"Top", 12345), c.value);
  }
}
