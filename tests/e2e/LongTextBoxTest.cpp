// Boxes with a long path in them keep within the work area of their monitor
// and show their whole text, the path wrapped inside the box.
#include <algorithm>
#include <string>

#include "ZEV/Lines.h"
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

RECT ClientOnScreen(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// How many lines the text takes at least in the label's width, in the font
// of the system's message boxes, counted apart from the way the box lays its
// text out: each line of the text is filled character by character (a break
// at a space can only add lines), with the width of each run as the font
// gives it. Also the height of one line.
struct TextLines {
  int count;
  int lineHeight;
};
TextLines NeededLines(HWND label, const std::wstring& text) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  const int width = WindowRect(label).right - WindowRect(label).left;
  int count = 0;
  for (const std::wstring& line : SplitLines(text)) {
    size_t done = 0;
    do {
      int fit = 0;
      SIZE size{};
      GetTextExtentExPointW(dc, line.c_str() + done, static_cast<int>(line.size() - done), width, &fit, nullptr, &size);
      done += static_cast<size_t>(std::max(fit, 1));
      ++count;
    } while (done < line.size());
  }
  TEXTMETRICW metric{};
  GetTextMetricsW(dc, &metric);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return {count, static_cast<int>(metric.tmHeight)};
}

class LongTextBoxTest : public TavoFixture {
 protected:
  // The box, its text and every control of it lie within the work area of
  // the box's monitor, and the text control is large enough for its text.
  void ExpectFitsAndReadable(HWND box, const std::wstring& text) {
    EXPECT_EQ(GetWindow(box, GW_OWNER), tavo->main()) << "the box is modal to the main window";
    EXPECT_FALSE(IsWindowEnabled(tavo->main())) << "the main window takes no input while the box is open";
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT frame = WindowRect(box);
    EXPECT_TRUE(Contains(monitor.rcWork, frame))
        << "box " << Describe(frame) << ", work area " << Describe(monitor.rcWork);
    const RECT client = ClientOnScreen(box);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      EXPECT_TRUE(Contains(client, WindowRect(child)))
          << "control " << GetDlgCtrlID(child) << " at " << Describe(WindowRect(child)) << ", client area "
          << Describe(client);
    }
    const HWND label = GetDlgItem(box, 0xFFFF);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(WindowText(label), text);
    const RECT shown = WindowRect(label);
    const TextLines needed = NeededLines(label, text);
    EXPECT_LE(needed.count * needed.lineHeight, shown.bottom - shown.top)
        << "the text needs " << needed.count << " lines of " << needed.lineHeight << " pixels";
    // The last line is drawn: a line that does not fit whole is left out.
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    const int lastLineTop = shown.top + (needed.count - 1) * needed.lineHeight;
    EXPECT_TRUE(WaitUntil(
        [&] {
          return HasInk(
              {shown.left, lastLineTop, shown.right, std::min<LONG>(shown.bottom, lastLineTop + needed.lineHeight)},
              background);
        },
        5s))
        << "the last line of the text does not show";
  }
};

TEST_F(LongTextBoxTest, TheErrorForA300CharacterNameFitsAndShowsThePath) {
  Start();
  const std::wstring name(300, L'x');
  tavo->SetText(IDC_EDIT_NAME, name);  // as a drop would: typing stops at 256
  tavo->SetText(IDC_EDIT_URL, L"http://example.com/");
  ASSERT_TRUE(WaitUntil([&] { return tavo->IsEnabled(IDC_BUTTON_MAKE); }));
  const DialogView box = Make();
  const std::wstring path = place.path() + L"\\" + name + L".url";
  ASSERT_GE(box.text.size(), path.size());
  EXPECT_EQ(box.text.substr(box.text.size() - path.size()), path) << "the report names the file";
  ExpectFitsAndReadable(box.window, box.text);
  ExpectErrorBoxAndClose(box);
}

TEST_F(LongTextBoxTest, TheResultAndTheQuestionForA250CharacterPlaceFitAndShowThePath) {
  std::wstring folder = place.path();
  while (folder.size() < 250) {
    folder += L"\\" + std::wstring(std::min<size_t>(60, 250 - folder.size() - 1), L'y');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  }
  ASSERT_EQ(folder.size(), 250u);
  SetFavorites(folder);
  Start();
  TypeFields(L"a", L"http://a/");
  const DialogView result = Make();
  ExpectFitsAndReadable(result.window, folder + L"\\a" + kMade);
  ExpectResultAndClose(result, folder + L"\\a" + kMade);

  const DialogView question = Make();
  ExpectFitsAndReadable(question.window, folder + L"\\a.url" + kExists);
  EXPECT_STREQ(Name(WaitForBoxIcon(question.window)), Name(BoxIcon::Warning));
  EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
  tavo->Answer(question.window, IDNO);
  EXPECT_EQ(ReadFileBytes(folder + L"\\a.url"), ShortcutBytes(L"http://a/"));
}

}  // namespace
