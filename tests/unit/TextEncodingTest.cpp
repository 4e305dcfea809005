#include <gtest/gtest.h>

#include "ZEV/TextEncoding.h"

TEST(EncodeUnicodeLines, Utf16LittleEndianWithMarkAndCrLfAfterEveryLine) {
  const std::string bytes = EncodeUnicodeLines({L"A", L"\u3042"}, TextEncoding::Utf16LE);
  EXPECT_EQ(bytes, std::string("\xFF\xFE"
                               "A\0\r\0\n\0"
                               "\x42\x30\r\0\n\0",
                               14));
}

TEST(EncodeUnicodeLines, Utf16KeepsCharactersBeyondTheBasicPlane) {
  const std::wstring text = sizeof(wchar_t) == 2 ? std::wstring(L"\xD83D\xDE00") : std::wstring(1, wchar_t(0x1F600));
  EXPECT_EQ(EncodeUnicodeLines({text}, TextEncoding::Utf16LE), std::string("\xFF\xFE\x3D\xD8\x00\xDE\r\0\n\0", 10));
}

TEST(EncodeUnicodeLines, Utf8WithMark) {
  EXPECT_EQ(EncodeUnicodeLines({L"\u3042", L""}, TextEncoding::Utf8), "\xEF\xBB\xBF\xE3\x81\x82\r\n\r\n");
}

TEST(EncodeUnicodeLines, NoLinesIsJustTheMark) { EXPECT_EQ(EncodeUnicodeLines({}, TextEncoding::Utf16LE), "\xFF\xFE"); }

TEST(EncodeUnicodeLines, AnsiNeedsTheSystem) {
  EXPECT_THROW(EncodeUnicodeLines({L"a"}, TextEncoding::Ansi), AnsiNeedsTheSystem);
}

TEST(ToUtf8, ReplacesUnpairedSurrogates) {
  if (sizeof(wchar_t) != 2) GTEST_SKIP() << "wchar_t holds no surrogates here";
  EXPECT_EQ(ToUtf8(std::wstring(1, wchar_t(0xD800)) + L"a"),
            "\xEF\xBF\xBD"
            "a");
}
