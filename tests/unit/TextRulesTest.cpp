#include <gtest/gtest.h>

#include "ZEV/TextRules.h"

TEST(RemoveTrailingBackslash, RemovesOneFinalBackslashOnly) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"C:\\", L"C:"},
      {L"C:", L"C:"},
      {L"", L""},
      {L"\\", L""},
      {L"C:\\Links\\\\", L"C:\\Links\\"},
      {L"C:\\Links", L"C:\\Links"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveTrailingBackslash(c.in), c.out) << c.in;
}

TEST(IsValidFileName, RejectsEachForbiddenCharacterAnywhere) {
  for (const wchar_t* bad : {L"a\\b", L"a/b", L"a:b", L"a*b", L"a?b", L"a<b", L"a>b", L"a|b", L":", L"name:"})
    EXPECT_FALSE(IsValidFileName(bad)) << bad;
}

TEST(IsValidFileName, PassesEverythingElse) {
  for (const wchar_t* good : {L"", L"   ", L"a\"b", L"trailing.", L"CON", L"tab\there", L"名前&リンク"})
    EXPECT_TRUE(IsValidFileName(good)) << good;
}

TEST(IsDeviceName, KnowsTheDevicesInAnyCase) {
  for (const wchar_t* device : {L"CON", L"con", L"Prn", L"AUX", L"nul", L"COM1", L"com9", L"LPT1", L"lpt9", L"NUL.txt",
                                L"NUL ", L"nul .x", L"COM\u00B9", L"CONIN$", L"conout$"})
    EXPECT_TRUE(IsDeviceName(device)) << device;
}

TEST(IsDeviceName, LeavesOrdinaryNamesAlone) {
  for (const wchar_t* name :
       {L"", L"CONSOLE", L"NULL", L"COM0", L"COM10", L"LPT", L"xNUL", L" NUL", L"my.nul", L"COM1x", L"AUX2"})
    EXPECT_FALSE(IsDeviceName(name)) << name;
}

TEST(FirstLine, StopsAtTheFirstLineBreak) {
  EXPECT_EQ(FirstLine(L"http://a/\r\nIconFile=\\\\x\\y"), L"http://a/");
  EXPECT_EQ(FirstLine(L"http://a/\nb"), L"http://a/");
  EXPECT_EQ(FirstLine(L"http://a/\rb"), L"http://a/");
  EXPECT_EQ(FirstLine(L"http://a/ "), L"http://a/ ");
  EXPECT_EQ(FirstLine(L"\r\nx"), L"");
}
