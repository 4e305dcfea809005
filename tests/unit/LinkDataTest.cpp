#include <gtest/gtest.h>

#include <string>

#include "components/LinkData.h"
#include "tests/common/Latin1.h"
#include "tests/unit/LinkBytes.h"

namespace {}  // namespace

TEST(ShortcutUrl, FollowsTheSectionRule) {
  const struct {
    const wchar_t* content;
    const wchar_t* url;
  } cases[] = {
      {L"[InternetShortcut]\r\nURL=http://a/\r\n", L"http://a/"},
      {L"[internetshortcut]\nurl=http://a/ b \n", L"http://a/ b "},
      {L"[InternetShortcut]\rIconIndex=0\rUrL=x://y\r", L"x://y"},
      {L"[InternetShortcut]\r\nURL=", L""},
      {L"[InternetShortcut]\r\nURL=http://a/\r\nURL=http://b/", L"http://a/"},
      {L"URL=http://outside/\r\n[InternetShortcut]\r\nURL=http://in/", L"http://in/"},
      {L"[DEFAULT]\r\nBASEURL=http://b/\r\n[InternetShortcut]\r\nURL=http://a/", L"http://a/"},
      {L"[InternetShortcut]\r\n[Other]\r\nURL=http://a/", L""},
      {L"[InternetShortcut]\r\n URL=http://a/", L""},
      {L" [InternetShortcut]\r\nURL=http://a/", L""},
      {L"[InternetShortcut] \r\nURL=http://a/", L""},
      {L"URL=http://a/", L""},
      {L"", L""},
      {L"[InternetShortcut]\r\nURL=http://a/\0junk", L"http://a/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutUrl(c.content), c.url) << c.content;
}

TEST(ShortcutUrl, StopsAtTheFirstNul) {
  const std::wstring content(L"[InternetShortcut]\r\n\0URL=http://a/", 34);
  EXPECT_EQ(ShortcutUrl(content), L"");
}

TEST(TextByMark, ReadsEachEncodingOfTheSameShortcut) {
  const std::wstring url = L"http://例え.jp/путь?é";
  const std::wstring text = L"[InternetShortcut]\r\nURL=" + url + L"\r\n";
  const std::string utf16 = "\xFF\xFE" + Utf16LE(text);
  const std::string utf8 = "\xEF\xBB\xBF" + Utf8(text);
  EXPECT_EQ(ShortcutUrlFromBytes(utf16, Latin1Text), url);
  EXPECT_EQ(ShortcutUrlFromBytes(utf8, Latin1Text), url);
  // Without a mark the bytes go to the caller's code page.
  EXPECT_EQ(ShortcutUrlFromBytes("[InternetShortcut]\r\nURL=http://a/\xE9", Latin1Text), L"http://a/\u00E9");
  // UTF-16 bytes read as the code page find no section: why the mark matters.
  EXPECT_EQ(ShortcutUrl(Latin1Text(utf16)), L"");
}

TEST(TextFromUtf16LE, KeepsPairsAndReplacesBrokenUnits) {
  EXPECT_EQ(TextFromUtf16LE(Utf16LE(L"a\U0001F600b")), L"a\U0001F600b");
  EXPECT_EQ(TextFromUtf16LE(std::string("\x3D\xD8"
                                        "a\0",
                                        4)),
            L"\uFFFDa");
  EXPECT_EQ(TextFromUtf16LE(std::string("a\0b", 3)), L"a");
  EXPECT_EQ(TextFromUtf16LE(""), L"");
}

TEST(LooksLikeUrl, WantsTheSchemeMarkAfterTheFirstCharacter) {
  for (const wchar_t* yes : {L"http://a", L"x://", L"file:///c:/", L" ://x", L"see http://a/ here"})
    EXPECT_TRUE(LooksLikeUrl(yes)) << yes;
  for (const wchar_t* no : {L"://a", L"", L"http:/a", L"example.com", L"http:\\\\a"})
    EXPECT_FALSE(LooksLikeUrl(no)) << no;
}

TEST(ParseMozUrl, SplitsTheUrlFromTheTitle) {
  const struct {
    std::wstring text;
    std::wstring url;
    std::wstring title;
  } cases[] = {
      {L"https://a/x\nThe title", L"https://a/x", L"The title"},
      {L"https://a/x\r\nThe title\nhttps://b/\nSecond", L"https://a/x", L"The title"},
      {L"https://a/x", L"https://a/x", L""},
      {L"https://a/x\n", L"https://a/x", L""},
      {L"\uFEFFhttps://a/\nT", L"https://a/", L"T"},
      {std::wstring(L"https://a/\nT\0junk", 17), L"https://a/", L"T"},
      {L"\nOnly a title", L"", L"Only a title"},
      {L"", L"", L""},
  };
  for (const auto& c : cases) {
    const MozUrl parsed = ParseMozUrl(Utf16LE(c.text));
    EXPECT_EQ(parsed.url, c.url) << ToUtf8ForMessage(c.text);
    EXPECT_EQ(parsed.title, c.title) << ToUtf8ForMessage(c.text);
  }
  EXPECT_EQ(ParseMozUrl("h").url, L"") << "a single byte holds no character";
}

TEST(FirstDescriptorName, ReadsTheFirstEntryOfEitherForm) {
  EXPECT_EQ(FirstDescriptorName(DescriptorW({L"リンク.url", L"second.url"}), true, Latin1Text), L"リンク.url");
  EXPECT_EQ(FirstDescriptorName(DescriptorA({"Link\xE9.URL"}), false, Latin1Text), L"Link\u00E9.URL");
}

TEST(FirstDescriptorName, NamesNothingForMalformedBlocks) {
  const std::string good = DescriptorW({L"a.url"});
  std::string noEntries = good;
  noEntries[0] = 0;
  std::string unended = good;
  for (size_t i = 76; i < good.size(); i += 2) unended[i] = 'x';
  const struct {
    const char* what;
    std::string bytes;
    bool wide;
  } cases[] = {
      {"empty", "", true},
      {"count only", good.substr(0, 4), true},
      {"cut in the name field", good.substr(0, good.size() - 1), true},
      {"no entries", noEntries, true},
      {"empty name", DescriptorW({L""}), true},
      {"name without its end", unended, true},
      {"ANSI block read as wide is too short", DescriptorA({"a.url"}), true},
      {"ANSI block cut short", DescriptorA({"a.url"}).substr(0, 300), false},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstDescriptorName(c.bytes, c.wide, Latin1Text), L"") << c.what;
}

TEST(FirstDroppedFile, ReadsTheFirstPathAndChecksBounds) {
  EXPECT_EQ(FirstDroppedFile(DropFilesW({L"C:\\リンク.url", L"C:\\b.url"}), Latin1Text), L"C:\\リンク.url");
  EXPECT_EQ(FirstDroppedFile(DropFilesA({"C:\\a\xE9.url"}), Latin1Text), L"C:\\a\u00E9.url");
  const std::string good = DropFilesW({L"C:\\a.url"});
  std::string offsetPastEnd = good;
  offsetPastEnd[0] = static_cast<char>(0xF0);
  std::string offsetInHeader = good;
  offsetInHeader[0] = 4;
  for (const std::string& bad : {std::string(), good.substr(0, 19), good.substr(0, 24), offsetPastEnd, offsetInHeader})
    EXPECT_EQ(FirstDroppedFile(bad, Latin1Text), L"") << bad.size();
}

TEST(UrlFileNames, GiveTheTitleOfAShortcut) {
  for (const wchar_t* yes : {L"a.url", L"C:\\x\\Link.URL", L".url", L"a.b.Url"})
    EXPECT_TRUE(HasUrlExtension(yes)) << yes;
  for (const wchar_t* no : {L"a.urls", L"url", L"a.lnk", L"C:\\x.url\\y", L""}) EXPECT_FALSE(HasUrlExtension(no)) << no;
  EXPECT_EQ(NameWithoutExtension(L"C:\\folder.x\\例のリンク.url"), L"例のリンク");
  EXPECT_EQ(NameWithoutExtension(L"a.b.URL"), L"a.b");
  EXPECT_EQ(NameWithoutExtension(L"dir/name.url"), L"name");
  EXPECT_EQ(NameWithoutExtension(L".url"), L"");
}
