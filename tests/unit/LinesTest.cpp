#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZEV/Lines.h"

TEST(SplitLines, EndsLinesAtCrLfLfOrALoneCr) {
  const struct {
    std::wstring text;
    std::vector<std::wstring> lines;
  } cases[] = {
      {L"", {}},
      {L"one", {L"one"}},
      {L"one\r\ntwo\nthree\rfour", {L"one", L"two", L"three", L"four"}},
      {L"one\r\n", {L"one"}},
      {L"one\r\n\r\n", {L"one", L""}},
      {L"\n\nx", {L"", L"", L"x"}},
      {L"a\r\r\nb", {L"a", L"", L"b"}},
      {L"a\n\rb", {L"a", L"", L"b"}},
      {L"a\r", {L"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << ::testing::PrintToString(c.text);
}

TEST(FindLines, GivesPositionsInCodeUnits) {
  const std::wstring text = L"ab\r\ncde\rf";
  const std::vector<LineSpan> lines = FindLines(text.size(), [&text](size_t i) { return text[i]; });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].start, 0u);
  EXPECT_EQ(lines[0].length, 2u);
  EXPECT_EQ(lines[1].start, 4u);
  EXPECT_EQ(lines[1].length, 3u);
  EXPECT_EQ(lines[2].start, 8u);
  EXPECT_EQ(lines[2].length, 1u);
}
