// A test that starts Tavo with its creation place in a fresh folder, and the
// steps a user takes most: filling the fields and pressing Make.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"
#include "tests/e2e/Screen.h"

namespace e2e {

inline const std::wstring kMade = L".urlを\r\n作成しました。";
inline const std::wstring kNotMade = L".urlを\r\n作成できませんでした。";
inline const std::wstring kForbiddenName = L"ファイル名には次の文字は使えません。\r\n\\ / : * ? < > |";
inline const std::wstring kExists = L"は\r\n既に存在します。上書きしますか？";

// The bytes Tavo writes for a URL.
inline std::string ShortcutBytes(const std::wstring& url) {
  return "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=" + url + L"\r\n");
}

class TavoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFavorites(place.path());
    // Tavo takes a link from the clipboard at start: leave none there.
    ASSERT_TRUE(WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }));
    EmptyClipboard();
    CloseClipboard();
  }
  void TearDown() override {
    tavo.reset();
    SetFavorites(L"");
  }

  // Starts Tavo and waits for its window.
  TavoProcess& Start() {
    tavo = std::make_unique<TavoProcess>();
    EXPECT_NE(tavo->WaitForMainWindow(), nullptr);
    return *tavo;
  }
  // Moves into a field by its access key and types text.
  void TypeInto(wchar_t accessKey, int editId, const std::wstring& text) {
    tavo->BringToFront();
    tavo->PressAccessKey(accessKey);
    ASSERT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(editId); }));
    tavo->Type(text);
    ASSERT_TRUE(WaitUntil([&] { return tavo->Text(editId).size() >= text.size(); }));
  }
  // Fills both fields through their access keys and the keyboard.
  void TypeFields(const std::wstring& name, const std::wstring& url) {
    TypeInto(L'N', IDC_EDIT_NAME, name);
    ASSERT_EQ(tavo->Text(IDC_EDIT_NAME), name);
    TypeInto(L'U', IDC_EDIT_URL, url);
    ASSERT_EQ(tavo->Text(IDC_EDIT_URL), url);
  }
  // Presses Make and returns the box it opens.
  DialogView Make() {
    tavo->Click(IDC_BUTTON_MAKE);
    const HWND box = tavo->WaitForDialog();
    EXPECT_NE(box, nullptr) << "no box after Make";
    return ReadDialog(box);
  }
  // Makes name.url with url in the running Tavo, so that the next Make with
  // that name asks whether to overwrite it.
  void MakeTheFile(const std::wstring& name = L"a", const std::wstring& url = L"http://first/") {
    TypeFields(name, url);
    ExpectResultAndClose(Make(), place.path() + L"\\" + name + kMade);
  }
  // Makes the file again with url instead: returns the question whether to
  // overwrite it.
  DialogView AskOverwrite(const std::wstring& url, const std::wstring& name = L"a") {
    tavo->SetText(IDC_EDIT_URL, url);
    const DialogView question = Make();
    EXPECT_EQ(question.text, place.path() + L"\\" + name + L".url" + kExists);
    return question;
  }
  // Expects the program's error box (error icon, OK only) and closes it.
  void ExpectErrorBoxAndClose(const DialogView& box) {
    EXPECT_EQ(box.title, L"Tavo");
    EXPECT_FALSE(box.text.empty());
    EXPECT_STREQ(Name(WaitForBoxIcon(box.window)), Name(BoxIcon::Error));
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    tavo->Answer(box.window, IDOK);
  }
  // Expects a result dialog with exactly this text and closes it.
  void ExpectResultAndClose(const DialogView& box, const std::wstring& text) {
    EXPECT_EQ(box.title, L"Tavo");
    EXPECT_EQ(box.text, text);
    EXPECT_TRUE(ShowsTextLiterally(box.window));
    EXPECT_STREQ(Name(WaitForBoxIcon(box.window)), Name(BoxIcon::None));
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    tavo->Answer(box.window, IDOK);
  }
  // After a failure, the program still runs and makes a shortcut.
  void ExpectMakeStillWorks() {
    ASSERT_TRUE(tavo->Running());
    ASSERT_TRUE(tavo->NoDialogOpen());
    tavo->SetText(IDC_EDIT_NAME, L"again");
    tavo->SetText(IDC_EDIT_URL, L"http://again/");
    ASSERT_TRUE(WaitUntil([&] { return tavo->IsEnabled(IDC_BUTTON_MAKE); }));
    ExpectResultAndClose(Make(), place.path() + L"\\again" + kMade);
    EXPECT_EQ(ReadFileBytes(place / L"again.url"), ShortcutBytes(L"http://again/"));
  }

  TestFolder place;
  std::unique_ptr<TavoProcess> tavo;
};

}  // namespace e2e
