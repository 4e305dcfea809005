// What a screen reader reads from Tavo's window: the name, role and access key
// that the system's accessibility layer gives another process for each control.
#include <windows.h>

#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>

#include "ZEV/Handles_win.h"
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

class AccessibleNamesTest : public TavoFixture {
 protected:
  OleSession ole;
};

VARIANT Self() {
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

// A string property as a screen reader gets it; empty when there is none.
template <typename Getter>
std::wstring ReadText(IAccessible* object, Getter getter) {
  BSTR text = nullptr;
  if ((object->*getter)(Self(), &text) != S_OK || !text) return L"";
  std::wstring result(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

LONG ReadRole(IAccessible* object) {
  VARIANT role{};
  if (FAILED(object->get_accRole(Self(), &role)) || role.vt != VT_I4) return -1;
  return role.lVal;
}

// The control's object as a screen reader asks for it; the failure's code in
// `result` when there is none.
ComPtr<IAccessible> AccessibleOf(HWND control, HRESULT& result) {
  ComPtr<IAccessible> object;
  result = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                      reinterpret_cast<void**>(object.put()));
  return object;
}

ComPtr<IAccessible> AccessibleOf(HWND control) {
  HRESULT ignored;
  return AccessibleOf(control, ignored);
}

TEST_F(AccessibleNamesTest, EveryControlIsReadWithItsNameAndAccessKey) {
  Start();
  const struct {
    int id;
    std::wstring name, shortcut;
  } controls[] = {
      {IDC_EDIT_NAME, L"名前(N)", L"Alt+N"},    {IDC_EDIT_URL, L"URL(U)", L"Alt+U"},
      {IDC_GROUPBOX1, L"[名前(N)]", L"Alt+N"},  {IDC_GROUPBOX2, L"[URL(U)]", L"Alt+U"},
      {IDC_BUTTON_PLACE, L"場所(P)", L"Alt+P"}, {IDC_BTN_EXP, L"場所を開く(O)", L"Alt+O"},
      {IDC_BUTTON_MAKE, L"作成(M)", L"Alt+M"},  {IDC_BTN_CLEAR, L"クリア(C)", L"Alt+C"},
      {IDC_BUTTON_EXIT, L"終了(X)", L"Alt+X"},
  };
  for (const auto& control : controls) {
    SCOPED_TRACE(testing::Message() << "control " << control.id);
    HRESULT result = S_OK;
    const auto object = AccessibleOf(tavo->Control(control.id), result);
    ASSERT_TRUE(object) << std::hex << "AccessibleObjectFromWindow: 0x" << result;
    EXPECT_EQ(ReadText(object.get(), &IAccessible::get_accName), control.name);
    EXPECT_EQ(ReadText(object.get(), &IAccessible::get_accKeyboardShortcut), control.shortcut);
  }
  // What the user types into is announced as editable text.
  for (int id : {IDC_EDIT_NAME, IDC_EDIT_URL})
    EXPECT_EQ(ReadRole(AccessibleOf(tavo->Control(id)).get()), ROLE_SYSTEM_TEXT) << id;
}

// The program's own box reads as the system's does: its text, and each button
// with its access key.
TEST_F(AccessibleNamesTest, TheQuestionIsReadWithItsTextAndButtons) {
  Start();
  MakeTheFile();
  const DialogView question = AskOverwrite(L"http://second/");
  ASSERT_NE(question.window, nullptr);
  const struct {
    int id;
    std::wstring name, shortcut;
  } controls[] = {
      {0xFFFF, question.text, L""},
      {IDYES, L"はい(Y)", L"Alt+Y"},
      {IDNO, L"いいえ(N)", L"Alt+N"},
  };
  for (const auto& control : controls) {
    SCOPED_TRACE(testing::Message() << "control " << control.id);
    HRESULT result = S_OK;
    const auto object = AccessibleOf(GetDlgItem(question.window, control.id), result);
    ASSERT_TRUE(object) << std::hex << "AccessibleObjectFromWindow: 0x" << result;
    EXPECT_EQ(ReadText(object.get(), &IAccessible::get_accName), control.name);
    EXPECT_EQ(ReadText(object.get(), &IAccessible::get_accKeyboardShortcut), control.shortcut);
  }
  tavo->Answer(question.window, IDNO);
}

}  // namespace
