// The main window built in this process, for what another process cannot
// read: the font its controls use and the edits' typing limit.
#include <gtest/gtest.h>

#include "ZEV/Win32Error.h"
#include "app/ControlIds.h"
#include "app/Dpi_win.h"
#include "app/Layout.h"
#include "app/main.h"

namespace {

HWND ControlOf(HWND main, int id) {
  if (HWND direct = GetDlgItem(main, id)) return direct;
  return GetDlgItem(GetDlgItem(main, IDC_PANEL1), id);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.Create(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE);
    ASSERT_NE(form.Handle(), nullptr);
  }
  void TearDown() override {
    if (form.Handle()) DestroyWindow(form.Handle());
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  TmainForm form;
};

TEST_F(MainWindowTest, EveryControlUsesTheMenuFontFaceAtTwelvePixels) {
  const UINT dpi = WindowDpi(form.Handle());
  for (const auto& entry : kMainLayout) {
    if (entry.kind == ControlKind::Panel) continue;  // draws no text
    const auto font = reinterpret_cast<HFONT>(SendMessageW(ControlOf(form.Handle(), entry.id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << entry.id;
    LOGFONTW face{};
    ASSERT_EQ(GetObjectW(font, sizeof face, &face), int(sizeof face)) << entry.id;
    EXPECT_STREQ(face.lfFaceName, MenuFontFace(dpi).c_str()) << entry.id;
    EXPECT_EQ(face.lfHeight, ScaleForDpi(kFontHeight, static_cast<int>(dpi))) << entry.id;
    EXPECT_EQ(face.lfCharSet, SHIFTJIS_CHARSET) << entry.id;
  }
}

TEST_F(MainWindowTest, EditsTakeAtMost256TypedCharacters) {
  for (int id : {IDC_EDIT_NAME, IDC_EDIT_URL})
    EXPECT_EQ(SendMessageW(ControlOf(form.Handle(), id), EM_GETLIMITTEXT, 0, 0), 256) << id;
}

TEST_F(MainWindowTest, WindowHasNoMaximizeBoxAndAFixedBorder) {
  const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
}

// Refuses the creation of one control of this thread's windows, as a system
// out of window resources would, and of every dialog box (counting them), so
// that a box shown meanwhile cannot block the test.
class RefusedCreation {
 public:
  explicit RefusedCreation(int controlId) {
    refusedId_ = controlId;
    boxes_ = 0;
    hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
  }
  ~RefusedCreation() { UnhookWindowsHookEx(hook_); }
  RefusedCreation(const RefusedCreation&) = delete;
  RefusedCreation& operator=(const RefusedCreation&) = delete;
  bool active() const { return hook_ != nullptr; }
  int boxes() const { return boxes_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      wchar_t kind[64] = {};
      GetClassNameW(reinterpret_cast<HWND>(wParam), kind, 64);
      if (lstrcmpW(kind, L"#32770") == 0) return ++boxes_, 1;
      if ((create->style & WS_CHILD) && reinterpret_cast<INT_PTR>(create->hMenu) == refusedId_) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline int refusedId_ = 0;
  static inline int boxes_ = 0;
  HHOOK hook_ = nullptr;
};

bool QuitPosted() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

TEST(MainWindowCreation, AControlThatCannotBeMadeFailsTheWholeWindow) {
  // The first control made, an edit in the middle, the last one.
  for (const int refused : {IDC_PANEL1, IDC_EDIT_NAME, IDC_BUTTON_EXIT}) {
    TmainForm form;
    RefusedCreation refusal(refused);
    ASSERT_TRUE(refusal.active());
    EXPECT_THROW(form.Create(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE), Win32Error) << refused;
    EXPECT_EQ(form.Handle(), nullptr) << refused;
    EXPECT_EQ(FindWindowW(TAVO_MAIN_CLASS, nullptr), nullptr) << "no half-built window is left: " << refused;
    EXPECT_EQ(refusal.boxes(), 0) << "the caller reports the failure, once: " << refused;
    EXPECT_FALSE(QuitPosted()) << "a quit message would close the caller's report at once: " << refused;
    if (form.Handle()) DestroyWindow(form.Handle());
  }
}

}  // namespace
