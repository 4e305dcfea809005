// The foreground and caption routines against real windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ZEV/Foreground_win.h"

namespace {

// A top-level window of this test, destroyed with the object.
class TestWindow {
 public:
  explicit TestWindow(const std::wstring& caption, bool visible = true) {
    window_ = CreateWindowExW(0, L"STATIC", caption.c_str(), WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 10, 10,
                              200, 100, nullptr, nullptr, nullptr, nullptr);
  }
  ~TestWindow() { DestroyWindow(window_); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Puts below directly under above in the stacking order.
void PlaceBelow(HWND below, HWND above) {
  SetWindowPos(below, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

DWORD ForegroundLockTimeout() {
  DWORD timeout = 0xDEADBEEF;
  SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  return timeout;
}

TEST(NextVisibleWindow, SkipsHiddenWindowsBelow) {
  TestWindow top(L"top"), hidden(L"hidden", false), hidden2(L"hidden 2", false), next(L"next");
  SetWindowPos(top.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  PlaceBelow(hidden.get(), top.get());
  PlaceBelow(hidden2.get(), hidden.get());
  PlaceBelow(next.get(), hidden2.get());
  ASSERT_EQ(GetWindow(top.get(), GW_HWNDNEXT), hidden.get()) << "the stacking was not set up";
  EXPECT_EQ(NextVisibleWindow(top.get()), next.get());
  EXPECT_EQ(NextVisibleWindow(hidden.get()), next.get());
  PlaceBelow(hidden.get(), next.get());
  PlaceBelow(top.get(), hidden.get());
  EXPECT_EQ(NextVisibleWindow(next.get()), top.get()) << "the given window is never the answer";
}

TEST(NextVisibleWindow, IsNullBelowTheLastVisibleWindow) {
  TestWindow last(L"last"), hidden(L"hidden", false);
  SetWindowPos(last.get(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(hidden.get(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_EQ(GetWindow(last.get(), GW_HWNDNEXT), hidden.get());
  EXPECT_EQ(NextVisibleWindow(last.get()), nullptr);
  EXPECT_EQ(NextVisibleWindow(hidden.get()), nullptr);
}

// Cloaks a window of this process through the window manager (Windows 8 and
// later); false where it cannot, or says it did and does not report it so.
bool Cloak(HWND window) {
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, const void*, DWORD);
  using GetAttribute = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);
  const HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
  if (!dwmapi) return false;
  const auto set =
      reinterpret_cast<SetAttribute>(reinterpret_cast<void (*)()>(GetProcAddress(dwmapi, "DwmSetWindowAttribute")));
  const auto get =
      reinterpret_cast<GetAttribute>(reinterpret_cast<void (*)()>(GetProcAddress(dwmapi, "DwmGetWindowAttribute")));
  constexpr DWORD kCloak = 13, kCloaked = 14;  // DWMWA_CLOAK, DWMWA_CLOAKED
  const BOOL on = TRUE;
  DWORD cloaked = 0;
  return set && get && SUCCEEDED(set(window, kCloak, &on, sizeof(on))) &&
         SUCCEEDED(get(window, kCloaked, &cloaked, sizeof(cloaked))) && cloaked != 0;
}

TEST(NextVisibleWindow, SkipsACloakedWindowBelow) {
  TestWindow top(L"top"), cloaked(L"cloaked"), next(L"next");
  if (!Cloak(cloaked.get())) GTEST_SKIP() << "the window manager here cannot cloak a window (Windows 8 and later can)";
  SetWindowPos(top.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  PlaceBelow(cloaked.get(), top.get());
  PlaceBelow(next.get(), cloaked.get());
  ASSERT_EQ(GetWindow(top.get(), GW_HWNDNEXT), cloaked.get()) << "the stacking was not set up";
  ASSERT_TRUE(IsWindowVisible(cloaked.get())) << "a cloaked window keeps its visible style";
  EXPECT_EQ(NextVisibleWindow(top.get()), next.get());
}

TEST(ReadWindowCaption, CutsAndTrimsTheCaption) {
  const std::wstring long300 = std::wstring(150, L'あ') + std::wstring(150, L'b');
  const std::wstring spacesAtTheCut = std::wstring(250, L'x') + std::wstring(50, L' ') + L"end";
  const struct {
    std::wstring caption;
    std::wstring read;
  } cases[] = {
      {L"Example Domain - Browser", L"Example Domain - Browser"},
      {L"ends in spaces   ", L"ends in spaces"},
      {L"ends in tabs\t\t", L"ends in tabs"},
      {L"mixed \t \t ", L"mixed"},
      {L"  leading spaces stay", L"  leading spaces stay"},
      {L"inner \t spaces stay", L"inner \t spaces stay"},
      {L"control \x01\x1F", L"control"},
      {L"   ", L""},
      {L"", L""},
      {long300, long300.substr(0, 259)},
      {spacesAtTheCut, std::wstring(250, L'x')},
  };
  for (const auto& c : cases) {
    TestWindow window(c.caption);
    EXPECT_EQ(ReadWindowCaption(window.get()), c.read) << c.caption.size();
  }
}

TEST(ReadWindowCaption, IsEmptyForNoWindowAndHiddenOnes) {
  TestWindow hidden(L"a caption", false);
  EXPECT_EQ(ReadWindowCaption(hidden.get()), L"");
  EXPECT_EQ(ReadWindowCaption(nullptr), L"");
  ShowWindow(hidden.get(), SW_SHOWNA);
  EXPECT_EQ(ReadWindowCaption(hidden.get()), L"a caption") << "the same window once shown";
}

TEST(ForceForegroundWindow, BringsAWindowToTheFrontAndOnTop) {
  TestWindow first(L"first"), second(L"second");
  ASSERT_TRUE(ForceForegroundWindow(first.get()));
  ASSERT_EQ(GetForegroundWindow(), first.get());
  const DWORD timeout = ForegroundLockTimeout();
  EXPECT_TRUE(ForceForegroundWindow(second.get()));
  EXPECT_EQ(GetForegroundWindow(), second.get());
  EXPECT_EQ(NextVisibleWindow(second.get()), first.get()) << "the one that was in front is now just below";
  EXPECT_EQ(ForegroundLockTimeout(), timeout) << "the lock timeout is left as it was";
  EXPECT_TRUE(ForceForegroundWindow(second.get())) << "already in front";
  EXPECT_EQ(GetForegroundWindow(), second.get());
}

}  // namespace
