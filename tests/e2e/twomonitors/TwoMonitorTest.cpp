// Two monitors, driven from outside as users meet them: a window closed on the
// second monitor reopens there, also on a monitor left of the primary; a
// window whose monitor was unplugged comes back onto the screen; places on
// monitors of different sizes; boxes open on the main window's monitor; and a
// box moved to a monitor with another scale and another work area takes the
// size it gave the system for that scale; the main window keeps its layout
// exactly on monitors of different scales, from its first frame on.
// The layout is changed with xrandr between and during runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/MainLayout.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/ThreadHook.h"
#include "tests/e2e/twomonitors/Monitors.h"

using namespace e2e;

namespace {

std::wstring SettingsFolder() { return RoamingAppData() + L"\\ZEV Project\\Tavo"; }
std::wstring SettingsPath() { return SettingsFolder() + L"\\Tavo.ini"; }

std::string SettingsText(POINT at) {
  return "[Window]\r\nTop=" + std::to_string(at.y) + "\r\nLeft=" + std::to_string(at.x) + "\r\n\r\n";
}

std::string At(POINT at) { return std::to_string(at.x) + "," + std::to_string(at.y); }

POINT Centre(const RECT& r) { return {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2}; }

class TwoMonitorTest : public TavoFixture {
 protected:
  // Every test starts from no settings file; whatever was there before is put
  // back afterwards, and so is the usual layout.
  void SetUp() override {
    TavoFixture::SetUp();
    CreateDirectoryW((RoamingAppData() + L"\\ZEV Project").c_str(), nullptr);
    CreateDirectoryW(SettingsFolder().c_str(), nullptr);
    if (PathExists(SettingsPath())) saved_ = ReadFileBytes(SettingsPath());
    DeleteFileW(SettingsPath().c_str());
  }
  void TearDown() override {
    TavoFixture::TearDown();
    std::vector<Monitor> seen;
    EXPECT_TRUE(Arrange(kSecondOnTheRight, seen)) << "the usual layout did not come back: " << Describe(seen);
    DeleteFileW(SettingsPath().c_str());
    if (saved_) WriteFileBytes(SettingsPath(), *saved_);
  }

  // Arranges the monitors and waits until a new program sees them so.
  void ArrangeMonitors(const Layout& layout) {
    ASSERT_TRUE(Arrange(layout, monitors)) << layout.name << ": a new program sees " << Describe(monitors);
  }
  HWND StartTavo() {
    Start();
    return tavo->main();
  }
  // Moves Tavo's window from this process and waits until it is there.
  void MoveTo(POINT at) {
    SetWindowPos(tavo->main(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitUntil([&] { return IsAt(tavo->main(), at); })) << "window at " << Describe(Frame(tavo->main()));
  }
  void ExitAndWait() {
    tavo->Click(IDC_BUTTON_EXIT);
    DWORD code = 99;
    ASSERT_TRUE(tavo->WaitForExit(code)) << "Tavo did not exit";
    EXPECT_EQ(code, 0u);
  }
  // Minimizes the window and closes it as its taskbar button would.
  void MinimizeAndClose() {
    PostMessageW(tavo->main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(tavo->main()) != FALSE; }));
    PostMessageW(tavo->main(), WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tavo->WaitForExit(code)) << "Tavo did not exit";
    EXPECT_EQ(code, 0u);
  }
  // The monitor that holds the window's frame, whole; none when no one does.
  const Monitor* MonitorHolding(const RECT& frame) const {
    for (const Monitor& m : monitors)
      if (Contains(m.area, frame)) return &m;
    return nullptr;
  }

  // Starts Tavo with each monitor's own scale in force from its first
  // instruction on: the primary at 96 DPI, the other at secondDpi
  // (box_hooks.dll, told through Tavo's environment).
  HWND StartTavoScaledPerMonitor(int secondDpi) {
    SetEnvironmentVariableW(L"TAVO_TEST_SECOND_MONITOR_DPI", std::to_wstring(secondDpi).c_str());
    tavo = std::make_unique<TavoProcess>(L"", TavoProcess::StartMode::Suspended);
    scale_ = std::make_unique<ThreadHook>(BoxHook(WH_CBT, "ScalePerMonitor", tavo->mainThreadId()));
    moves_ = std::make_unique<ThreadHook>(BoxHook(WH_CALLWNDPROCRET, "DeliverMonitorScale", tavo->mainThreadId()));
    EXPECT_TRUE(scale_->set() && moves_->set()) << "the per-monitor scale hooks are not set";
    tavo->Resume();
    SetEnvironmentVariableW(L"TAVO_TEST_SECOND_MONITOR_DPI", nullptr);
    return tavo->WaitForMainWindow();
  }

  std::vector<Monitor> monitors;  // as a new program saw them after the last change

 private:
  std::optional<std::string> saved_;
  std::unique_ptr<ThreadHook> scale_, moves_;
};

TEST_F(TwoMonitorTest, AWindowClosedOnTheSecondMonitorReopensThere) {
  struct Case {
    const char* what;
    const Layout& layout;
    POINT at;
    bool minimized;
  };
  const Case cases[] = {
      {"on the monitor right of the primary", kSecondOnTheRight, {1400, 300}, false},
      {"minimized there", kSecondOnTheRight, {1400, 300}, true},
      {"on a monitor left of the primary", kSecondOnTheLeft, {-1000, 300}, false},
      {"minimized there", kSecondOnTheLeft, {-1000, 300}, true},
      {"low on the bigger monitor, left of the primary", kSecondOnTheLeft, {-1200, 780}, false},
      {"higher than the primary reaches", kSecondBottomAligned, {1400, -200}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout.name) + ", " + c.what);
    DeleteFileW(SettingsPath().c_str());
    ArrangeMonitors(c.layout);
    StartTavo();
    MoveTo(c.at);
    const Monitor* second = MonitorHolding(Frame(tavo->main()));
    ASSERT_TRUE(second && !second->primary)
        << "the window is not on the second monitor: " << Describe(Frame(tavo->main())) << "; " << Describe(monitors);
    c.minimized ? MinimizeAndClose() : ExitAndWait();
    EXPECT_EQ(ReadFileBytes(SettingsPath()), SettingsText(c.at));
    const HWND main = StartTavo();
    EXPECT_TRUE(IsAt(main, c.at)) << "closed at " << At(c.at) << ", reopened at " << Describe(Frame(main));
    ExitAndWait();
  }
}

TEST_F(TwoMonitorTest, AWindowWhoseMonitorWasUnpluggedComesBackOnThePrimary) {
  struct Case {
    const Layout& layout;
    POINT at;
  };
  const Case cases[] = {
      {kSecondOnTheRight, {1400, 300}},
      {kSecondOnTheRight, {1500, 780}},
      {kSecondOnTheLeft, {-1000, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("closed at ") + At(c.at) + " with the " + c.layout.name);
    DeleteFileW(SettingsPath().c_str());
    ArrangeMonitors(c.layout);
    StartTavo();
    MoveTo(c.at);
    ExitAndWait();
    ArrangeMonitors(kPrimaryAlone);
    const RECT frame = Frame(StartTavo());
    EXPECT_TRUE(LiesCentredIn(frame, monitors.front().work))
        << "window at " << Describe(frame) << ", the one monitor's work area " << Describe(monitors.front().work);
    ExitAndWait();
  }
}

TEST_F(TwoMonitorTest, StoredPlacesOnMonitorsOfDifferentSizes) {
  // The primary is 1024x768, the second monitor 1280x1024: a window may lie
  // lower (or higher) than the primary reaches, beside it on the second
  // monitor or not.
  struct Case {
    const char* what;
    const Layout& layout;
    POINT stored;
    bool kept;  // else centred on the primary
  };
  const Case cases[] = {
      {"below the primary's bottom, on the bigger monitor right of it", kSecondOnTheRight, {1500, 780}, true},
      {"below the primary's bottom, on the bigger monitor left of it", kSecondOnTheLeft, {-1200, 780}, true},
      {"below the primary's bottom, beside no monitor", kSecondOnTheRight, {100, 780}, false},
      {"below the primary's bottom, right of the monitor on its left", kSecondOnTheLeft, {100, 780}, false},
      {"top-left corner alone on the bigger monitor", kSecondOnTheRight, {2294, 1014}, true},
      {"right of the second monitor", kSecondOnTheRight, {2304, 300}, false},
      {"below the second monitor", kSecondOnTheRight, {1500, 1024}, false},
      {"above the primary's top, on the bigger monitor beside it", kSecondBottomAligned, {1400, -200}, true},
      {"above the primary's top, beside no monitor", kSecondBottomAligned, {100, -200}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout.name) + ", " + c.what);
    ArrangeMonitors(c.layout);
    WriteFileBytes(SettingsPath(), SettingsText(c.stored));
    const HWND main = StartTavo();
    const RECT frame = Frame(main);
    if (c.kept) {
      EXPECT_TRUE(IsAt(main, c.stored)) << "stored " << At(c.stored) << ", window at " << Describe(frame);
    } else {
      EXPECT_TRUE(LiesCentredIn(frame, monitors.front().work))
          << "stored " << At(c.stored) << ", window at " << Describe(frame) << ", the primary's work area "
          << Describe(monitors.front().work);
    }
    ExitAndWait();
  }
}

TEST_F(TwoMonitorTest, BoxesOpenOnTheMainWindowsMonitor) {
  enum class Box { Error, Question, Result };
  struct Case {
    const Layout& layout;
    POINT at;
    Box box;
  };
  const Case cases[] = {
      {kSecondOnTheRight, {1400, 300}, Box::Error},     {kSecondOnTheRight, {1400, 300}, Box::Question},
      {kSecondOnTheRight, {1500, 780}, Box::Result},    {kSecondOnTheLeft, {-1000, 300}, Box::Error},
      {kSecondOnTheLeft, {-1000, 300}, Box::Question},  {kSecondOnTheLeft, {-1200, 780}, Box::Result},
      {kSecondBottomAligned, {1400, -200}, Box::Error},
  };
  const char* const names[] = {"error report", "overwrite question", "result"};
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(names[static_cast<int>(c.box)]) + " with the window at " + At(c.at) + ", " +
                 c.layout.name);
    ArrangeMonitors(c.layout);
    StartTavo();
    MoveTo(c.at);
    const RECT mainFrame = Frame(tavo->main());
    const Monitor* monitor = MonitorAt(monitors, Centre(mainFrame));
    ASSERT_TRUE(monitor && !monitor->primary) << "the window is not on the second monitor";
    const std::wstring name = L"monitor" + std::to_wstring(++made);
    if (c.box == Box::Question) WriteFileBytes(place / (name + L".url"), "old");
    tavo->SetText(IDC_EDIT_NAME, c.box == Box::Error ? L"a?b" : name);
    tavo->SetText(IDC_EDIT_URL, L"http://example.com/");
    ASSERT_TRUE(WaitUntil([&] { return tavo->IsEnabled(IDC_BUTTON_MAKE); }));
    const DialogView box = Make();
    ASSERT_NE(box.window, nullptr);
    const RECT boxFrame = Frame(box.window);
    EXPECT_TRUE(Contains(monitor->work, boxFrame))
        << "box at " << Describe(boxFrame) << "; the main window's monitor has the work area "
        << Describe(monitor->work);
    EXPECT_EQ(box.buttons, c.box == Box::Question ? (std::vector<int>{IDYES, IDNO}) : std::vector<int>{IDOK});
    tavo->Answer(box.window, c.box == Box::Question ? IDNO : IDOK);
    ExitAndWait();
  }
}

// Windows asks a window its size at the new scale before it says where the
// window goes, and puts it there at that size: a box that then takes another
// size would leave where the system put it. Wine sends neither message, so
// box_hooks.dll hands them to the box as Windows does and keeps the size the
// box answered. A wrapped long path gives the box another size on each of the
// two work areas.
TEST_F(TwoMonitorTest, AQuestionMovedToAMonitorWithAnotherScaleTakesTheSizeItAnswered) {
  ArrangeMonitors(kSecondOnTheRight);
  const std::wstring name(200, L'x');
  WriteFileBytes(place / (name + L".url"), "old");
  StartTavo();
  MoveTo({100, 100});
  tavo->SetText(IDC_EDIT_NAME, name);
  tavo->SetText(IDC_EDIT_URL, L"http://example.com/");
  ASSERT_TRUE(WaitUntil([&] { return tavo->IsEnabled(IDC_BUTTON_MAKE); }));
  const ThreadHook deliver = BoxHook(WH_GETMESSAGE, "DeliverDpiChange", tavo->mainThreadId());
  ASSERT_TRUE(deliver.set());
  const DialogView question = Make();
  ASSERT_NE(question.window, nullptr);
  ASSERT_EQ(question.text, place.path() + L"\\" + name + L".url" + kExists);

  const int dpi = 144;
  const POINT corner{1100, 50};  // on the second monitor
  static const UINT request = RegisterWindowMessageW(L"Tavo test: DPI change");
  PostMessageW(question.window, request, dpi, MAKELPARAM(corner.x, corner.y));
  ASSERT_TRUE(WaitUntil([&] {
    return GetPropW(question.window, L"Tavo test: DPI") == reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi));
  }));
  const auto answered =
      static_cast<DWORD>(reinterpret_cast<UINT_PTR>(GetPropW(question.window, L"Tavo test: answered size")));
  ASSERT_NE(answered, 0u) << "the box gave no size for the new scale";
  const RECT frame = Frame(question.window);
  EXPECT_EQ(frame.right - frame.left, LOWORD(answered)) << "width taken and width answered";
  EXPECT_EQ(frame.bottom - frame.top, HIWORD(answered)) << "height taken and height answered";
  EXPECT_TRUE(IsAt(question.window, corner)) << "not where the system put it: " << Describe(frame);
  const Monitor* second = MonitorAt(monitors, corner);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Contains(second->work, frame))
      << "box at " << Describe(frame) << ", work area " << Describe(second->work);

  tavo->Answer(question.window, IDNO);
  EXPECT_EQ(ReadFileBytes(place / (name + L".url")), "old");
}

// Windows gives each monitor its own scale and a window the scale of the
// monitor it is on; moved onto a monitor of another scale, the window is asked
// its size there (WM_GETDPISCALEDSIZE) and then told the new scale with a
// rectangle of that size (WM_DPICHANGED), from within the move (Microsoft:
// "High DPI Desktop Application Development on Windows", "WM_GETDPISCALEDSIZE
// message", "WM_DPICHANGED message"). Wine gives both monitors the same scale,
// so box_hooks.dll puts that rule in force: the primary at 96 DPI, the second
// monitor at 144 or 192 (a laptop at 150 % or 200 % beside a monitor at 100 %).
TEST_F(TwoMonitorTest, TheMainWindowKeepsItsLayoutOnMonitorsOfDifferentScales) {
  ArrangeMonitors(kSecondOnTheRight);
  for (const int secondDpi : {144, 192}) {
    SCOPED_TRACE("the second monitor at " + std::to_string(secondDpi) + " DPI");
    ASSERT_NE(StartTavoScaledPerMonitor(secondDpi), nullptr);
    ExpectMainLayoutAt(*tavo, 96);
    const struct {
      POINT at;
      int dpi;
    } moves[] = {{{1300, 300}, secondDpi}, {{100, 100}, 96}, {{1026, 50}, secondDpi}, {{290, 162}, 96}};
    for (const auto& move : moves) {
      SCOPED_TRACE("moved to " + At(move.at));
      MoveTo(move.at);
      ASSERT_TRUE(WaitUntil([&] { return HookRecord(tavo->main(), L"DPI") == static_cast<UINT_PTR>(move.dpi); }))
          << "the window was not told the scale of its new monitor";
      ExpectAnsweredForLayoutAt(tavo->main(), move.dpi);
      ExpectLayoutFontAt(tavo->main(), move.dpi);
      ExpectMainLayoutAt(*tavo, move.dpi);
      EXPECT_TRUE(IsAt(tavo->main(), move.at)) << "window at " << Describe(Frame(tavo->main()));
    }
    ExitAndWait();
  }
}

// Tavo makes its window hidden on the primary, puts it at the stored place and
// only then shows it: a place on a monitor of another scale changes the
// window's scale before its first frame, which must then show that monitor's
// layout whole (box_hooks.dll records the first frame shown).
TEST_F(TwoMonitorTest, AWindowReopenedOnAMonitorOfAnotherScaleShowsThatLayoutFromItsFirstFrame) {
  struct Case {
    const char* what;
    const Layout& layout;
    int secondDpi;
    POINT stored;
    std::optional<POINT> at;  // else centred on the primary
    int dpi;
  };
  const Case cases[] = {
      {"on the monitor right of the primary", kSecondOnTheRight, 144, {1400, 300}, POINT{1400, 300}, 144},
      {"on the monitor right of the primary", kSecondOnTheRight, 192, {1026, 300}, POINT{1026, 300}, 192},
      {"on a monitor left of the primary", kSecondOnTheLeft, 144, {-1000, 300}, POINT{-1000, 300}, 144},
      {"on the primary", kSecondOnTheRight, 144, {100, 100}, POINT{100, 100}, 96},
      {"off every monitor, nearest the second", kSecondOnTheRight, 144, {2400, 300}, std::nullopt, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout.name) + " at " + std::to_string(c.secondDpi) + " DPI, stored " + c.what);
    ArrangeMonitors(c.layout);
    WriteFileBytes(SettingsPath(), SettingsText(c.stored));
    const HWND main = StartTavoScaledPerMonitor(c.secondDpi);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return HookRecord(main, L"shown DPI") != 0; })) << "no first frame recorded";
    const SIZE layout = LayoutClientAt(c.dpi);
    EXPECT_EQ(HookRecord(main, L"shown DPI"), static_cast<UINT_PTR>(c.dpi)) << "the scale of the first frame";
    const SIZE client = AsSize(HookRecord(main, L"shown client"));
    const SIZE controls = AsSize(HookRecord(main, L"shown controls"));
    EXPECT_TRUE(client.cx == layout.cx && client.cy == layout.cy)
        << "first frame's client area " << Describe(client) << ", the layout's " << Describe(layout);
    EXPECT_TRUE(controls.cx == layout.cx && controls.cy == layout.cy)
        << "first frame's controls reach " << Describe(controls) << ", the layout's " << Describe(layout);
    ExpectMainLayoutAt(*tavo, c.dpi);
    if (c.at) {
      EXPECT_TRUE(IsAt(main, *c.at)) << "stored " << At(c.stored) << ", window at " << Describe(Frame(main));
    } else {
      EXPECT_TRUE(LiesCentredIn(Frame(main), monitors.front().work))
          << "window at " << Describe(Frame(main)) << ", the primary's work area " << Describe(monitors.front().work);
    }
    ExitAndWait();
  }
}

}  // namespace
