// Links without typing: a URL on the clipboard at start, and a link dragged
// from another program's window (the test's "browser") onto the input panel.
#include <gtest/gtest.h>
#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"
#include "tests/e2e/ThreadHook.h"
#include "tests/win/TestDataObject.h"

using namespace e2e;
using namespace dropdata;

namespace {

// The clipboard as another program leaves it: text, or no text at all.
void SetClipboardText(const std::optional<std::wstring>& text) {
  const HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return OpenClipboard(owner) != FALSE; }, 5s));
  EmptyClipboard();
  if (text) {
    const size_t bytes = (text->size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(memory), text->c_str(), bytes);
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
  DestroyWindow(owner);
}

// Leaves the clipboard without text, so that later runs of Tavo take no URL.
struct ClipboardCleared {
  ~ClipboardCleared() { SetClipboardText(std::nullopt); }
};

TEST(ClipboardIntake, FillsTheUrlFieldFromTextThatBeginsWithHttp) {
  TestFolder place;
  const FavoritesGuard favorites(place.path());
  const ClipboardCleared cleared;
  const struct {
    std::optional<std::wstring> clipboard;
    std::wstring url;
  } cases[] = {
      {L"http://example.com/a", L"http://example.com/a"},
      {L"https://例え.jp/パス  ", L"https://例え.jp/パス  "},
      {L"ttp://example.com/b", L"http://example.com/b"},
      {L"http://example.com/c\r\nsecond line\r\n", L"http://example.com/c\r\nsecond line\r\n"},
      {L"HTTP://example.com/", L""},
      {L" http://example.com/", L""},
      {L"example.com", L""},
      {std::nullopt, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clipboard ? testing::PrintToString(*c.clipboard) : "no text");
    SetClipboardText(c.clipboard);
    TavoProcess tavo;
    ASSERT_NE(tavo.WaitForMainWindow(), nullptr);
    // The window shows once its creation, the clipboard step included, is over.
    EXPECT_EQ(tavo.Text(IDC_EDIT_URL), c.url);
    EXPECT_EQ(tavo.Text(IDC_EDIT_NAME), L"");
    EXPECT_FALSE(tavo.IsEnabled(IDC_BUTTON_MAKE)) << "the name stays empty";
  }
}

// The drag source: a captioned top-level window on a thread of its own that
// starts DoDragDrop when the mouse is pressed on it, as a browser does.
class Browser : public IDropSource {
 public:
  Browser(const std::wstring& caption, std::vector<TestData::Entry> data, RECT bounds)
      : data_(std::move(data)), thread_([this, caption, bounds] { Run(caption, bounds); }) {
    WaitUntil([this] { return window_.load() != nullptr; });
  }
  ~Browser() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }
  bool dragging() const { return dragging_; }
  DWORD feedback() const { return feedback_; }
  int feedbacks() const { return feedbacks_; }
  int presses() const { return presses_; }
  bool done() const { return done_; }
  DWORD effect() const { return effect_; }
  // The formats the target asked for during the last drag, once it is done.
  const std::vector<CLIPFORMAT>& asked() const { return asked_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDropSource) {
      *object = static_cast<IDropSource*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    dragging_ = true;
    if (escape) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    feedback_ = effect;
    ++feedbacks_;
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Browser*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_LBUTTONDOWN && self) {
      ++self->presses_;
      TestData data(self->data_);
      DWORD effect = DROPEFFECT_NONE;
      DoDragDrop(&data, self, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
      self->effect_ = effect;
      self->asked_ = data.asked;
      self->done_ = true;
      return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void Run(const std::wstring& caption, RECT bounds) {
    OleInitialize(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"TavoTestBrowser";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, L"TavoTestBrowser", caption.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_ = window;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    OleUninitialize();
  }

  std::vector<TestData::Entry> data_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> dragging_{false};
  std::atomic<DWORD> feedback_{DROPEFFECT_NONE};
  std::atomic<int> feedbacks_{0};
  std::atomic<int> presses_{0};
  std::atomic<bool> done_{false};
  std::atomic<DWORD> effect_{DROPEFFECT_NONE};
  std::vector<CLIPFORMAT> asked_;  // written before done_
  std::thread thread_;
};

POINT Centre(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Mouse(DWORD flags, POINT at = {}) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
    // The pixel's own range of the 0..65535 scale, rounded up into it.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    input.mi.dx = (at.x * 65536 + width - 1) / width;
    input.mi.dy = (at.y * 65536 + height - 1) / height;
  }
  SendInput(1, &input, sizeof input);
}

bool CursorAt(POINT point) {
  POINT at{};
  GetCursorPos(&at);
  return at.x == point.x && at.y == point.y;
}

// What a browser on Windows offers: the URL, and the title as a .url file.
std::vector<TestData::Entry> WindowsBrowserData(const std::wstring& url, const std::wstring& title) {
  return {{Format(L"UniformResourceLocatorW"), WideZ(url)},
          {Format(L"FileGroupDescriptorW"), DescriptorW(title + L".url")},
          {Format(L"FileContents"), ShortcutUtf16(url), 0},
          {CF_UNICODETEXT, WideZ(url)}};
}

// What a Linux browser's drag gives a program under Wine.
std::vector<TestData::Entry> LinuxBrowserData(const std::wstring& url, const std::wstring& title) {
  return {{Format(L"text/x-moz-url"), Wide(url + L"\n" + title)}, {CF_UNICODETEXT, WideZ(url)}};
}

class LinkDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // No URL from the clipboard: the fields hold only what the drops put there.
    SetClipboardText(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(StartTavo());
    ASSERT_NE(tavo->WaitForMainWindow(), nullptr);
  }
  virtual void StartTavo() { tavo = std::make_unique<TavoProcess>(); }
  void TearDown() override {
    Mouse(MOUSEEVENTF_LEFTUP);  // never leave a button held for the next test
    OleUninitialize();
  }

  // Presses on the browser, moves onto to and lets go there once the target
  // there has given answer: a user's drag, who lets go on seeing the cursor.
  void DragFromBrowserTo(Browser& browser, POINT to, DWORD answer) {
    const POINT from = Centre(browser.window());
    ASSERT_TRUE(WaitUntil([&] { return WindowFromPoint(from) == browser.window(); })) << "the browser is not shown";
    // Wine now and then loses the first press of a fresh session: press
    // again, as a user would, until the browser has felt it.
    for (int attempt = 0; attempt < 5 && browser.presses() == 0; ++attempt) {
      Mouse(MOUSEEVENTF_MOVE, from);
      ASSERT_TRUE(WaitUntil([&] { return CursorAt(from); })) << "the mouse did not arrive";
      Mouse(MOUSEEVENTF_LEFTDOWN);
      if (!WaitUntil([&] { return browser.presses() > 0; }, 2s)) Mouse(MOUSEEVENTF_LEFTUP);
    }
    ASSERT_GT(browser.presses(), 0) << "the browser felt no press";
    // The drag loop hears only real moves: each nudge goes somewhere new.
    int step = 0;
    ASSERT_TRUE(WaitUntil([&] {
      step = step % 8 + 1;
      Mouse(MOUSEEVENTF_MOVE, {from.x + step, from.y + step});
      return browser.dragging();
    })) << "no drag started";
    Mouse(MOUSEEVENTF_MOVE, to);
    ASSERT_TRUE(WaitUntil([&] { return CursorAt(to); })) << "the mouse did not arrive";
    // Moves keep coming, as a hand's do, until the source has heard the
    // target's answer at this place twice. The drag loop may still be working
    // through earlier moves, whose feedback is the browser's own: letting go
    // then would drop on the browser.
    const int heard = browser.feedbacks();
    bool nudge = false;
    ASSERT_TRUE(WaitUntil([&] {
      nudge = !nudge;
      Mouse(MOUSEEVENTF_MOVE, {to.x + (nudge ? 1 : 0), to.y});
      return browser.feedbacks() >= heard + 2 && browser.feedback() == answer;
    })) << "the last answer heard: "
        << browser.feedback();
    Mouse(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(WaitUntil([&] { return browser.done(); })) << "the drag did not end";
  }

  // The browser: beside Tavo on the screen (below it, or above where there
  // is no room), and just below it in the stacking order.
  RECT BrowserBounds() const {
    RECT main;
    GetWindowRect(tavo->main(), &main);
    const int height = 160;
    const int top =
        main.bottom + 20 + height <= GetSystemMetrics(SM_CYSCREEN) ? main.bottom + 20 : main.top - 20 - height;
    return {main.left, top, main.left + 400, top + height};
  }
  TestFolder place;
  const FavoritesGuard favorites{place.path()};
  std::unique_ptr<TavoProcess> tavo;
};

TEST_F(LinkDropTest, NameIsTheCaptionOfTheWindowBelowElseTheLinksTitle) {
  const std::wstring url = L"https://example.com/путь?q=例";
  const struct {
    const char* what;
    std::wstring caption;
    std::vector<TestData::Entry> data;
    std::wstring name;
  } cases[] = {
      {"a captioned browser on Windows", L"Example Domain - Browser  ", WindowsBrowserData(url, L"Page title"),
       L"Example Domain - Browser"},
      {"a browser without a caption on Windows", L"", WindowsBrowserData(url, L"Page title"), L"Page title"},
      {"a Linux browser through Wine", L"Linux browser", LinuxBrowserData(url, L"Example page"), L"Linux browser"},
      {"a Linux browser without a caption", L"", LinuxBrowserData(url, L"Example page"), L"Example page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavo->SetText(IDC_EDIT_NAME, L"old name");
    tavo->SetText(IDC_EDIT_URL, L"old url");
    Browser browser(c.caption, c.data, BrowserBounds());
    ASSERT_NE(browser.window(), nullptr);
    tavo->BringToFront();
    SetWindowPos(browser.window(), tavo->main(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    tavo->SetText(IDC_EDIT_NAME, L"");
    ASSERT_FALSE(tavo->IsEnabled(IDC_BUTTON_MAKE));

    ASSERT_NO_FATAL_FAILURE(DragFromBrowserTo(browser, Centre(tavo->Control(IDC_EDIT_NAME)), DROPEFFECT_COPY));
    EXPECT_EQ(browser.effect(), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(WaitUntil([&] { return tavo->Text(IDC_EDIT_URL) == url; })) << tavo->Text(IDC_EDIT_URL);
    EXPECT_EQ(tavo->Text(IDC_EDIT_NAME), c.name);
    EXPECT_TRUE(tavo->IsEnabled(IDC_BUTTON_MAKE));
    EXPECT_EQ(GetForegroundWindow(), tavo->main()) << "Tavo comes to the front";
  }
}

TEST_F(LinkDropTest, TheButtonRowTakesNoDrop) {
  Browser browser(L"Browser", LinuxBrowserData(L"https://example.com/", L"Example"), BrowserBounds());
  ASSERT_NE(browser.window(), nullptr);
  tavo->BringToFront();
  ASSERT_NO_FATAL_FAILURE(DragFromBrowserTo(browser, Centre(tavo->Control(IDC_BTN_CLEAR)), DROPEFFECT_NONE));
  EXPECT_EQ(browser.effect(), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(tavo->Text(IDC_EDIT_URL), L"");
  EXPECT_EQ(tavo->Text(IDC_EDIT_NAME), L"");
}

// Tavo with the hook library that writes each of its CreateFileW calls to a
// log, from its first instruction on: whatever dropped file it opens shows.
class LinkDropFileCallsTest : public LinkDropTest {
 protected:
  void StartTavo() override {
    // Tavo inherits the variable that names the log.
    SetEnvironmentVariableW(L"TAVO_TEST_CALL_LOG", logPath.c_str());
    tavo = std::make_unique<TavoProcess>(L"", TavoProcess::StartMode::Suspended);
    SetEnvironmentVariableW(L"TAVO_TEST_CALL_LOG", nullptr);
    hook_ = std::make_unique<ThreadHook>(L"file_calls.dll", WH_CBT, "TakeFileCalls", tavo->mainThreadId());
    ASSERT_TRUE(hook_->set());
    tavo->Resume();
  }
  void TearDown() override {
    tavo.reset();  // before its log goes
    LinkDropTest::TearDown();
  }

  std::vector<std::wstring> OpenedPaths() const {
    std::vector<std::wstring> paths;
    if (!PathExists(logPath)) return paths;
    const std::string bytes = ReadFileBytes(logPath);
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    // Lines "CreateFileW<TAB>disposition<TAB>flags<TAB>path".
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = std::min(text.find(L'\n', start), text.size());
      const std::wstring line = text.substr(start, end - start);
      if (line.rfind(L"CreateFileW\t", 0) == 0) paths.push_back(line.substr(line.rfind(L'\t') + 1));
    }
    return paths;
  }
  bool Redirected() const {
    const std::string bytes = PathExists(logPath) ? ReadFileBytes(logPath) : std::string();
    return bytes.find(Wide(L"redirected\tCreateFileW")) != std::string::npos;
  }

  TestFolder logFolder;
  const std::wstring logPath = logFolder / L"calls.log";

 private:
  std::unique_ptr<ThreadHook> hook_;
};

// DragEnter runs inside the drag source's DoDragDrop ("DoDragDrop function",
// Microsoft docs), so the source waits while Tavo reads. A .url on Windows
// may sit on a slow network share or be a cloud placeholder that the system
// downloads when it is read ("Build a cloud sync engine that supports
// placeholder files", Microsoft docs); under Wine a read is instant, so the
// test counts the open itself. A source that offers the link in memory
// beside its .url file gets the link taken from memory and the file left
// alone; a .url file alone is read, as before.
TEST_F(LinkDropFileCallsTest, ADroppedFileIsOpenedOnlyWhenNoEarlierFormatGivesTheUrl) {
  ASSERT_TRUE(Redirected()) << "the hook library did not take Tavo's CreateFileW";
  const TestFolder folder;
  const std::wstring file = folder / L"Dropped link.url";
  WriteFileBytes(file, ShortcutUtf16(L"http://from-file/"));
  const CLIPFORMAT urlW = Format(L"UniformResourceLocatorW"), moz = Format(L"text/x-moz-url");
  const struct {
    const char* what;
    std::vector<TestData::Entry> data;
    std::wstring url;
    bool opened;
  } cases[] = {
      {"a .url file dragged from a folder window",
       {{Format(L"Shell IDList Array"), std::string(16, '\0')},
        {CF_HDROP, DropFiles(file)},
        {Format(L"FileNameW"), WideZ(file)}},
       L"http://from-file/",
       true},
      {"the link in memory beside its .url file and descriptor",
       {{urlW, WideZ(L"https://example.com/in-memory")},
        {CF_HDROP, DropFiles(file)},
        {Format(L"FileGroupDescriptorW"), DescriptorW(L"Dropped link.url")},
        {Format(L"FileContents"), ShortcutUtf16(L"http://from-contents/"), 0}},
       L"https://example.com/in-memory",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Browser browser(L"Links", c.data, BrowserBounds());
    ASSERT_NE(browser.window(), nullptr);
    tavo->BringToFront();
    tavo->SetText(IDC_EDIT_URL, L"");
    const size_t openedBefore = OpenedPaths().size();
    ASSERT_NO_FATAL_FAILURE(DragFromBrowserTo(browser, Centre(tavo->Control(IDC_EDIT_URL)), DROPEFFECT_COPY));
    EXPECT_TRUE(WaitUntil([&] { return tavo->Text(IDC_EDIT_URL) == c.url; })) << tavo->Text(IDC_EDIT_URL);
    const auto all = OpenedPaths();
    const std::vector<std::wstring> opened(all.begin() + static_cast<std::ptrdiff_t>(openedBefore), all.end());
    EXPECT_EQ(std::count(opened.begin(), opened.end(), file) > 0, c.opened) << testing::PrintToString(opened);
    // The file list settles URL and title; nothing after it is asked for, at
    // each drag-enter.
    const auto& asked = browser.asked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), CF_HDROP), asked.end()) << "the file list was never asked for";
    for (const CLIPFORMAT format : asked)
      EXPECT_TRUE(format == urlW || format == moz || format == CF_HDROP)
          << "asked for " << testing::PrintToString(FormatName(format));
  }
}

}  // namespace
