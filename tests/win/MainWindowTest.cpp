// The main window built in this process, for what another process cannot
// read: the font its controls use and the edits' typing limit.
#include <gtest/gtest.h>

#include "ZEV/ZEV.h"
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

}  // namespace
