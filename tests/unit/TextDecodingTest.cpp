#include <gtest/gtest.h>

#include "ZEV/TextEncoding.h"

TEST(DetectByteOrderMark, NamesTheEncodingAndTheMarkLength) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    size_t markLength;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF[a]", TextEncoding::Utf8, 3},
      {std::string("\xFF\xFE[\0", 4), TextEncoding::Utf16LE, 2},
      {"\xEF\xBB[a]", TextEncoding::Ansi, 0},
      {"\xFF", TextEncoding::Ansi, 0},
      {"", TextEncoding::Ansi, 0},
      {"[Window]", TextEncoding::Ansi, 0},
  };
  for (const Case& c : cases) {
    size_t length = 99;
    EXPECT_EQ(DetectByteOrderMark(c.bytes, length), c.encoding) << c.bytes;
    EXPECT_EQ(length, c.markLength) << c.bytes;
    EXPECT_EQ(ByteOrderMark(c.encoding), c.bytes.substr(0, c.markLength));
  }
}

TEST(DecodeUnicodeText, Utf8ReplacesEachByteThatStartsNoWellFormedSequence) {
  // The decoded text is shown as UTF-8 again; "?" stands for U+FFFD.
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"a\xE3\x81\x82", "a\xE3\x81\x82"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "??"},            // overlong
      {"\xED\xA0\x80", "???"},       // a surrogate
      {"\xE3\x81", "??"},            // cut short
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\x80z", "?z"},
  };
  for (const Case& c : cases) {
    std::string actual = ToUtf8(DecodeUnicodeText(c.bytes, TextEncoding::Utf8));
    for (size_t at; (at = actual.find("\xEF\xBF\xBD")) != std::string::npos;) actual.replace(at, 3, "?");
    EXPECT_EQ(actual, c.expected) << c.bytes;
  }
}

TEST(DecodeUnicodeText, Utf16PairsSurrogatesAndReplacesUnpairedOnes) {
  const std::string pair("\x3D\xD8\x00\xDE", 4);
  EXPECT_EQ(EncodeUnicodeText(DecodeUnicodeText(pair, TextEncoding::Utf16LE), TextEncoding::Utf8), "\xF0\x9F\x98\x80");
  const std::string lone(
      "\x00\xDC"
      "a\x00"
      "\x3D\xD8",
      6);
  EXPECT_EQ(EncodeUnicodeText(DecodeUnicodeText(lone, TextEncoding::Utf16LE), TextEncoding::Utf8),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUnicodeText(DecodeUnicodeText(std::string("a\x00z", 3), TextEncoding::Utf16LE), TextEncoding::Utf8),
            "a\xEF\xBF\xBD");
}

TEST(EncodeUnicodeText, NoMarkAndNoLineEnd) {
  EXPECT_EQ(EncodeUnicodeText(L"T=1", TextEncoding::Utf16LE), std::string("T\0=\0"
                                                                          "1\0",
                                                                          6));
  EXPECT_EQ(EncodeUnicodeText(L"\u540D", TextEncoding::Utf8), "\xE5\x90\x8D");
}
