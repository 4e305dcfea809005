#include <gtest/gtest.h>

#include "ZEV/TextEncoding.h"
#include "app/Shortcut.h"

TEST(ShortcutFile, IsTheMarkThenTwoCrLfLinesInUtf16) {
  const std::string bytes = EncodeUnicodeLines(ShortcutLines(L"http://x/"), TextEncoding::Utf16LE);
  std::string expected("\xFF\xFE", 2);
  for (char c : std::string("[InternetShortcut]\r\nURL=http://x/\r\n")) expected += std::string{c, '\0'};
  EXPECT_EQ(bytes, expected);
}

TEST(ShortcutLines, KeepTheUrlAsEnteredUpToALineBreak) {
  const struct {
    const wchar_t* url;
    const wchar_t* line;
  } cases[] = {
      {L"http://x/ ", L"URL=http://x/ "},
      {L" ftp://a b", L"URL= ftp://a b"},
      {L"http://x/\r\nIconFile=\\\\evil\\share\\i.ico", L"URL=http://x/"},
      {L"http://x/\nb", L"URL=http://x/"},
      {L"http://例え.jp/?q=&a=%20", L"URL=http://例え.jp/?q=&a=%20"},
  };
  for (const auto& c : cases) {
    const auto lines = ShortcutLines(c.url);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"[InternetShortcut]");
    EXPECT_EQ(lines[1], c.line);
  }
}

TEST(ShortcutPath, AppendsNameAndExtensionWithoutSeparator) {
  EXPECT_EQ(ShortcutPath(L"C:\\Fav\\", L" a "), L"C:\\Fav\\ a .url");
  EXPECT_EQ(ShortcutPath(L"", L"a"), L"a.url");
  EXPECT_EQ(ShortcutPath(L"\\", L"a"), L"\\a.url");
}

TEST(Messages, AreWordForWord) {
  EXPECT_EQ(PlaceCaption(L"C:\\Fav"), L"Tavo - 作成場所 [C:\\Fav]");
  EXPECT_EQ(PlaceCaption(L""), L"Tavo - 作成場所 []");
  EXPECT_EQ(OverwriteQuestion(L"C:\\F\\a&b.url"), L"C:\\F\\a&b.urlは\r\n既に存在します。上書きしますか？");
  EXPECT_EQ(MadeMessage(L"C:\\F\\", L"a&b"), L"C:\\F\\a&b.urlを\r\n作成しました。");
  EXPECT_EQ(NotMadeMessage(L"C:\\F\\", L"a"), L"C:\\F\\a.urlを\r\n作成できませんでした。");
}
