#include <gtest/gtest.h>

#include "app/LinkIntake.h"

TEST(ClipboardUrl, TakesTextThatBeginsWithHttpWhole) {
  const struct {
    const wchar_t* text;
    const wchar_t* url;
  } cases[] = {
      {L"http://a/", L"http://a/"},
      {L"https://a/b?c  ", L"https://a/b?c  "},
      {L"http://a/\r\nsecond line\r\n", L"http://a/\r\nsecond line\r\n"},
      {L"http", L"http"},
      {L"httpx", L"httpx"},
      {L"ttp://a/", L"http://a/"},
      {L"ttps://a/\nb", L"https://a/\nb"},
      {L"HTTP://a/", L""},
      {L"Http://a/", L""},
      {L"TTP://a/", L""},
      {L" http://a/", L""},
      {L"\thttp://a/", L""},
      {L"htt", L""},
      {L"tt", L""},
      {L"www.example.com", L""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ClipboardUrl(c.text), c.url) << c.text;
}
