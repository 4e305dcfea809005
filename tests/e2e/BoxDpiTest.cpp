// A box moved to a monitor with another scale lays itself out again: the
// message font and the icon at the new scale, the text whole, the box where
// the system suggests and within the work area; also where the system lacks
// Windows 10's scaling calls (Windows 8.1). Wine does not change a monitor's
// scale while it runs, so a hook in Tavo's thread hands the box the messages
// Windows sends, and another makes Tavo's lookups of those calls fail
// (box_hooks.cpp).
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/BoxInput.h"
#include "tests/e2e/Screen.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/ThreadHook.h"

using namespace e2e;

namespace {

// A control's rectangle in its box's client coordinates.
RECT InClient(HWND control) {
  RECT r = WindowRect(control);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

SIZE SizeOf(const RECT& r) { return {r.right - r.left, r.bottom - r.top}; }

// The system's message font at dpi: the one at the screen's scale, scaled.
HFONT MessageFontAt(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  const HDC screen = GetDC(nullptr);
  const int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, screenDpi);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The size of text drawn as the box draws it, in at most width pixels.
SIZE Measure(HFONT font, const std::wstring& text, int width, UINT format) {
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | format);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return {r.right, r.bottom};
}

int IconMetricAt(int dpi) {
  using ForDpi = int(WINAPI*)(int, UINT);
  const auto forDpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  return forDpi ? forDpi(SM_CXICON, static_cast<UINT>(dpi)) : MulDiv(GetSystemMetrics(SM_CXICON), dpi, 96);
}

// True when the icon control shows the warning icon as the system draws it
// at size, from the image made for that size.
bool ShowsWarningIconAt(HWND control, int size) {
  RECT r = WindowRect(control);
  const HDC screen = GetDC(nullptr);
  const screen_detail::Pixels shown = screen_detail::ReadPixels(screen, r.left, r.top, size, size);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  const HBRUSH background = CreateSolidBrush(shown.front());  // a corner of the icon is transparent
  const RECT all{0, 0, size, size};
  FillRect(memory, &all, background);
  const auto icon = static_cast<HICON>(LoadImageW(nullptr, IDI_WARNING, IMAGE_ICON, size, size, LR_SHARED));
  DrawIconEx(memory, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  const bool same = screen_detail::ReadPixels(memory, 0, 0, size, size) == shown;
  DeleteObject(background);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return same;
}

struct Layout {
  RECT frame, icon, text;
  std::vector<RECT> buttons;
};

Layout LayoutOf(HWND box) {
  return {WindowRect(box),
          InClient(GetDlgItem(box, 1088)),
          InClient(GetDlgItem(box, 0xFFFF)),
          {InClient(GetDlgItem(box, IDYES)), InClient(GetDlgItem(box, IDNO))}};
}

bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

struct ScalingCase {
  const char* name;
  bool windows10Calls;  // the system has Windows 10's scaling calls
};

void PrintTo(const ScalingCase& c, std::ostream* out) { *out << c.name; }

// The calls the box and its sizes need; box_hooks.dll leaves a global atom
// for each lookup of them it refuses.
const char* const kScalingCalls[] = {"GetDpiForWindow", "GetSystemMetricsForDpi", "SystemParametersInfoForDpi"};

std::string RefusalAtom(const char* call) { return std::string("Tavo test: refused ") + call; }

class BoxDpiTest : public TavoFixture, public ::testing::WithParamInterface<ScalingCase> {
 protected:
  // Starts Tavo; without Windows 10's scaling calls, its lookups of them fail
  // from its first instruction on.
  void StartOnSystem(bool windows10Calls) {
    if (windows10Calls) {
      Start();
      return;
    }
    for (const char* call : kScalingCalls)
      for (int i = 0; i < 100 && GlobalFindAtomA(RefusalAtom(call).c_str()); ++i)
        GlobalDeleteAtom(GlobalFindAtomA(RefusalAtom(call).c_str()));
    tavo = std::make_unique<TavoProcess>(L"", TavoProcess::StartMode::Suspended);
    refuse_ = std::make_unique<ThreadHook>(BoxHook(WH_CBT, "RefuseWindows10Scaling", tavo->mainThreadId()));
    ASSERT_TRUE(refuse_->set());
    tavo->Resume();
    ASSERT_NE(tavo->WaitForMainWindow(), nullptr);
  }

  // Moves the box to a monitor of dpi, as the system would, the box's top left
  // suggested at corner, and waits until the box has handled it; its icon
  // then has the size for dpi.
  void Rescale(HWND box, int dpi, POINT corner) {
    static const UINT request = RegisterWindowMessageW(L"Tavo test: DPI change");
    PostMessageW(box, request, static_cast<WPARAM>(dpi), MAKELPARAM(corner.x, corner.y));
    ASSERT_TRUE(WaitUntil(
        [&] { return GetPropW(box, L"Tavo test: DPI") == reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi)); }, 5s));
    const HWND icon = GetDlgItem(box, 1088);
    EXPECT_EQ(SizeOf(WindowRect(icon)).cx, IconMetricAt(dpi)) << "icon width at " << dpi << " DPI";
    EXPECT_EQ(SizeOf(WindowRect(icon)).cy, IconMetricAt(dpi)) << "icon height at " << dpi << " DPI";
    EXPECT_TRUE(WaitUntil([&] { return ShowsWarningIconAt(icon, IconMetricAt(dpi)); }, 5s))
        << "the icon is not drawn from its image for " << dpi << " DPI";
  }

  // The box's text is laid out in the message font at dpi and shows whole;
  // every control lies within the box, the box within the work area.
  void ExpectLaidOutFor(HWND box, int dpi, const std::wstring& text) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    const HFONT font = MessageFontAt(dpi);
    const RECT label = InClient(GetDlgItem(box, 0xFFFF));
    const SIZE needed =
        Measure(font, text, SizeOf(label).cx, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
    EXPECT_EQ(needed.cx, SizeOf(label).cx) << "the text is not laid out in the message font at this scale";
    EXPECT_EQ(needed.cy, SizeOf(label).cy) << "the text is not laid out in the message font at this scale";
    const int lineHeight = Measure(font, L"Tavo", 1000, DT_SINGLELINE).cy;
    const wchar_t* captions[] = {L"はい(&Y)", L"いいえ(&N)"};
    for (int i = 0; i < 2; ++i) {
      const SIZE button = SizeOf(InClient(GetDlgItem(box, i == 0 ? IDYES : IDNO)));
      EXPECT_GT(button.cy, lineHeight) << "button " << i << " lower than its caption";
      EXPECT_GT(button.cx, Measure(font, captions[i], 1000, DT_SINGLELINE).cx) << "button " << i << " too narrow";
    }
    DeleteObject(font);
    // The text is drawn again at its new size: its last line shows.
    const RECT shown = WindowRect(GetDlgItem(box, 0xFFFF));
    EXPECT_TRUE(WaitUntil(
        [&] {
          return HasInk({shown.left, shown.bottom - lineHeight, shown.right, shown.bottom}, GetSysColor(COLOR_BTNFACE));
        },
        5s))
        << "the last line of the text does not show";
    RECT client{};
    GetClientRect(box, &client);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      EXPECT_TRUE(Contains(client, InClient(child))) << "control " << GetDlgCtrlID(child) << " at "
                                                     << Describe(InClient(child)) << ", client " << Describe(client);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    EXPECT_TRUE(Contains(monitor.rcWork, WindowRect(box)))
        << "box " << Describe(WindowRect(box)) << ", work area " << Describe(monitor.rcWork);
  }

 private:
  std::unique_ptr<ThreadHook> refuse_;
};

TEST_P(BoxDpiTest, TheQuestionMovedToA150PercentMonitorAndBackIsLaidOutForEach) {
  StartOnSystem(GetParam().windows10Calls);
  if (HasFatalFailure()) return;
  MakeTheFile();
  const ThreadHook deliver = BoxHook(WH_GETMESSAGE, "DeliverDpiChange", tavo->mainThreadId());
  ASSERT_TRUE(deliver.set());
  const DialogView question = AskOverwrite(L"http://second/");
  const HWND box = question.window;
  for (const char* call : kScalingCalls)
    EXPECT_EQ(GlobalFindAtomA(RefusalAtom(call).c_str()) != 0, !GetParam().windows10Calls)
        << call << (GetParam().windows10Calls ? " refused" : " not looked up and refused");
  ExpectLaidOutFor(box, 96, question.text);
  const Layout before = LayoutOf(box);

  const POINT corner{before.frame.left / 2, before.frame.top / 2};
  Rescale(box, 144, corner);
  ExpectLaidOutFor(box, 144, question.text);
  const Layout scaled = LayoutOf(box);
  EXPECT_EQ(scaled.frame.left, corner.x) << "not where the system suggests";
  EXPECT_EQ(scaled.frame.top, corner.y) << "not where the system suggests";
  EXPECT_GT(SizeOf(scaled.text).cy, SizeOf(before.text).cy * 4 / 3) << "the text did not grow with the scale";

  Rescale(box, 96, {before.frame.left, before.frame.top});
  const Layout back = LayoutOf(box);
  EXPECT_TRUE(back.frame == before.frame)
      << Describe(back.frame) << " after the way back, " << Describe(before.frame) << " before";
  EXPECT_TRUE(back.text == before.text && back.icon == before.icon && back.buttons[0] == before.buttons[0] &&
              back.buttons[1] == before.buttons[1])
      << "the layout differs after the way back";

  // The box still answers.
  ASSERT_TRUE(FocusBox(box));
  Press(Keys{'N'});
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
  EXPECT_EQ(ReadFileBytes(place / L"a.url"), ShortcutBytes(L"http://first/"));
}

INSTANTIATE_TEST_SUITE_P(Systems, BoxDpiTest,
                         ::testing::Values(ScalingCase{"Windows10", true}, ScalingCase{"Windows81", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
