// The drop target against real OLE: data objects built here offer each kind
// of dropped link, alone and together, to a registered target.
#include <gtest/gtest.h>
#include <windows.h>

#include <ole2.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "components/DropURLTarget_win.h"
#include "tests/e2e/ImportRedirect.h"
#include "tests/win/TestDataObject.h"

namespace {

using dropdata::DescriptorW;
using dropdata::DropFiles;
using dropdata::Format;
using dropdata::ShortcutUtf16;
using dropdata::Wide;
using dropdata::WideZ;

ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

std::string Ansi(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  return bytes;  // with its NUL
}
std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();
  return bytes;
}

std::wstring Shortcut(const std::wstring& url) { return L"[InternetShortcut]\r\nURL=" + url + L"\r\n"; }

std::string DescriptorA(const std::wstring& name) {
  FILEGROUPDESCRIPTORA group{};
  group.cItems = 1;
  lstrcpynA(group.fgd[0].cFileName, Ansi(name).c_str(), MAX_PATH);
  return std::string(reinterpret_cast<const char*>(&group), sizeof group);
}

// Format names, for a readable comparison of what was asked for.
std::vector<std::wstring> Names(const std::vector<CLIPFORMAT>& formats) {
  std::vector<std::wstring> names;
  for (const CLIPFORMAT format : formats) names.push_back(dropdata::FormatName(format));
  return names;
}

// A folder of its own under the temporary folder for dragged files.
class TempFile {
 public:
  TempFile(const std::wstring& name, const std::string& bytes) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + name;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  ~TempFile() { DeleteFileW(path_.c_str()); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// The paths this process opens with CreateFileW while it lives: the drop
// target's own calls, linked into this program, lead through its import here
// and on to the system's CreateFileW.
class OpenedFiles {
 public:
  OpenedFiles() : redirected_(e2e::RedirectImport("CreateFileW", reinterpret_cast<void*>(Recording))) {
    recorder_ = this;
  }
  ~OpenedFiles() {
    e2e::RedirectImport("CreateFileW", reinterpret_cast<void*>(System()));
    recorder_ = nullptr;
  }
  OpenedFiles(const OpenedFiles&) = delete;
  OpenedFiles& operator=(const OpenedFiles&) = delete;

  bool redirected() const { return redirected_; }
  bool Opened(const std::wstring& path) const {
    for (const auto& opened : paths_)
      if (lstrcmpiW(opened.c_str(), path.c_str()) == 0) return true;
    return false;
  }
  void Clear() { paths_.clear(); }

 private:
  using CreateFileFunction = decltype(&CreateFileW);
  static CreateFileFunction System() {
    return reinterpret_cast<CreateFileFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateFileW")));
  }
  static HANDLE WINAPI Recording(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (recorder_ && name) recorder_->paths_.emplace_back(name);
    return System()(name, access, share, security, disposition, flags, templateFile);
  }

  static inline OpenedFiles* recorder_ = nullptr;
  bool redirected_;
  std::vector<std::wstring> paths_;
};

struct Outcome {
  DWORD enterEffect = 0, overEffect = 0, dropEffect = 0;
  int drops = 0;
  std::wstring url, title;
};

class DropURLTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    window_ = CreateWindowExW(0, L"STATIC", L"drop area", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    target_ = TDropURLTarget::Create();
    target_->OnDrop = [this] {
      ++outcome_.drops;
      outcome_.url = target_->URL();
      outcome_.title = target_->Title();
    };
    ASSERT_TRUE(target_->Register(window_));
  }
  void TearDown() override {
    target_->Revoke();
    target_.reset();
    DestroyWindow(window_);
    OleUninitialize();
  }

  // DragEnter, DragOver and Drop as OLE calls them for a drag that offers allowed.
  Outcome Drag(TestData& data, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_LINK | DROPEFFECT_MOVE) {
    outcome_ = Outcome{};
    POINTL point{50, 50};
    DWORD effect = allowed;
    EXPECT_EQ(target_->DragEnter(&data, MK_LBUTTON, point, &effect), S_OK);
    outcome_.enterEffect = effect;
    effect = allowed;
    EXPECT_EQ(target_->DragOver(MK_LBUTTON, point, &effect), S_OK);
    outcome_.overEffect = effect;
    effect = allowed;
    EXPECT_EQ(target_->Drop(&data, 0, point, &effect), S_OK);
    outcome_.dropEffect = effect;
    // Nothing kept: every medium released and unlocked, no reference held.
    EXPECT_EQ(data.outstanding, 0);
    EXPECT_EQ(data.lockedAtRelease, 0);
    EXPECT_EQ(data.references, 1);
    return outcome_;
  }

  HWND window_ = nullptr;
  ComPtr<TDropURLTarget> target_;
  Outcome outcome_;
};

const std::wstring kForeignUrl = L"https://пример.рф/путь/é?q=ü";

// Each kind of dropped link alone, then the Unicode formats beside their ANSI
// twins (which win) and what real browsers offer together.
TEST_F(DropURLTargetTest, EachOfferGivesItsUrlAndTitle) {
  const CLIPFORMAT urlW = Format(L"UniformResourceLocatorW"), urlA = Format(L"UniformResourceLocator"),
                   moz = Format(L"text/x-moz-url"), groupW = Format(L"FileGroupDescriptorW"),
                   groupA = Format(L"FileGroupDescriptor"), contents = Format(L"FileContents");
  // In code page 932 the foreign URL turns into question marks.
  ASSERT_NE(Ansi(kForeignUrl).find('?'), std::string::npos);
  const TempFile utf16File(L"tavo-drop-リンク.url", ShortcutUtf16(kForeignUrl));
  const TempFile utf8File(L"tavo-drop-utf8.URL", "\xEF\xBB\xBF" + Utf8(Shortcut(kForeignUrl)));
  const TempFile ansiFile(L"tavo-drop-ansi.url", Ansi(Shortcut(L"http://例え.jp/")));
  const struct {
    const char* what;
    std::vector<TestData::Entry> entries;
    std::wstring url;
    std::wstring title;
  } cases[] = {
      {"UniformResourceLocatorW", {{urlW, WideZ(kForeignUrl)}}, kForeignUrl, L""},
      {"UniformResourceLocator in the code page",
       {{urlA, Ansi(L"http://例え.jp/ページ")}},
       L"http://例え.jp/ページ",
       L""},
      {"Unicode text with ://", {{CF_UNICODETEXT, WideZ(kForeignUrl)}}, kForeignUrl, L""},
      {"ANSI text with ://", {{CF_TEXT, Ansi(L"ftp://例え.jp/")}}, L"ftp://例え.jp/", L""},
      {"text/x-moz-url", {{moz, Wide(kForeignUrl + L"\nЗаголовок")}}, kForeignUrl, L"Заголовок"},
      {"dragged UTF-16 .url file", {{CF_HDROP, DropFiles(utf16File.path())}}, kForeignUrl, L"tavo-drop-リンク"},
      {"dragged UTF-8 .URL file", {{CF_HDROP, DropFiles(utf8File.path())}}, kForeignUrl, L"tavo-drop-utf8"},
      {"dragged ANSI .url file", {{CF_HDROP, DropFiles(ansiFile.path())}}, L"http://例え.jp/", L"tavo-drop-ansi"},
      {"descriptor W with contents",
       {{groupW, DescriptorW(L"タイトル.url")}, {contents, ShortcutUtf16(kForeignUrl), 0}},
       kForeignUrl,
       L"タイトル"},
      {"descriptor W with contents as a stream",
       {{groupW, DescriptorW(L"Stream.Url")}, {contents, ShortcutUtf16(kForeignUrl), 0, TYMED_ISTREAM}},
       kForeignUrl,
       L"Stream"},
      {"descriptor A with contents at index 0",
       {{groupA, DescriptorA(L"題名.url")}, {contents, Ansi(Shortcut(L"http://例え.jp/")), 0}},
       L"http://例え.jp/",
       L"題名"},
      {"URL W and A", {{urlA, Ansi(kForeignUrl)}, {urlW, WideZ(kForeignUrl)}}, kForeignUrl, L""},
      {"Unicode and ANSI text", {{CF_TEXT, Ansi(kForeignUrl)}, {CF_UNICODETEXT, WideZ(kForeignUrl)}}, kForeignUrl, L""},
      {"ANSI URL and Unicode text",
       {{urlA, Ansi(kForeignUrl)}, {CF_UNICODETEXT, WideZ(kForeignUrl)}},
       kForeignUrl,
       L""},
      {"descriptors W and A",
       {{groupA, DescriptorA(L"ansi.url")},
        {groupW, DescriptorW(L"Ключ.url")},
        {contents, ShortcutUtf16(kForeignUrl), 0}},
       kForeignUrl,
       L"Ключ"},
      {"a Windows browser: URL W, descriptor, contents, text, moz",
       {{urlW, WideZ(kForeignUrl)},
        {urlA, Ansi(kForeignUrl)},
        {groupW, DescriptorW(L"Page title.url")},
        {contents, ShortcutUtf16(L"http://other/"), 0},
        {CF_UNICODETEXT, WideZ(L"http://text/")}},
       kForeignUrl,
       L"Page title"},
      {"a Linux browser under Wine: moz, Unicode text, _NETSCAPE_URL",
       {{moz, Wide(L"https://example.com/%D0%BF\nExample page")},
        {CF_UNICODETEXT, WideZ(L"https://example.com/%D0%BF")},
        {Format(L"_NETSCAPE_URL"), "https://example.com/%D0%BF\nExample page"}},
       L"https://example.com/%D0%BF",
       L"Example page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestData data(c.entries);
    const Outcome got = Drag(data);
    EXPECT_EQ(got.drops, 1);
    EXPECT_EQ(got.url, c.url);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.enterEffect, DROPEFFECT_COPY);
    EXPECT_EQ(got.overEffect, DROPEFFECT_COPY);
    EXPECT_EQ(got.dropEffect, DROPEFFECT_COPY);
  }
}

// DragEnter runs inside the source's DoDragDrop ("DoDragDrop function",
// Microsoft docs: the source's loop waits on each call of the target), so
// whatever the target reads there holds the source and Tavo up. On Windows a
// dropped .url may sit on a network share, or be a cloud placeholder whose
// data the system fetches when it is read ("Build a cloud sync engine that
// supports placeholder files", Microsoft docs); a virtual file's FileContents
// may be made by the source only when asked. Wine has neither, so here every
// open of the dropped file (seen through the import of CreateFileW) and every
// format asked for counts. The formats are read in their order of priority,
// each only for what is still missing: a file or FileContents only while no
// format before it has given the URL, and nothing once URL and title are
// both known. What the drop gives stays as before.
TEST_F(DropURLTargetTest, ReadsNoFurtherThanTheLinkNeeds) {
  const CLIPFORMAT urlW = Format(L"UniformResourceLocatorW"), urlA = Format(L"UniformResourceLocator"),
                   moz = Format(L"text/x-moz-url"), groupW = Format(L"FileGroupDescriptorW"),
                   groupA = Format(L"FileGroupDescriptor"), contents = Format(L"FileContents");
  const TempFile file(L"tavo-drop-lazy.url", ShortcutUtf16(L"http://file/"));
  const TempFile noUrlFile(L"tavo-drop-no-url.url", "[InternetShortcut]\r\nIconIndex=0\r\n");
  // Before the change every drag asked for all eight formats, and for the
  // contents wherever a descriptor named a .url.
  const struct {
    const char* what;
    std::vector<TestData::Entry> entries;
    std::wstring url;
    std::wstring title;
    std::vector<CLIPFORMAT> asked;
    const TempFile* opens;  // the dropped file that is read, if any
  } cases[] = {
      {"a browser under Wine: moz, Unicode text, _NETSCAPE_URL, HTML",
       {{moz, Wide(L"https://example.com/\nExample page")},
        {CF_UNICODETEXT, WideZ(L"https://example.com/")},
        {Format(L"_NETSCAPE_URL"), "https://example.com/\nExample page"},
        {Format(L"HTML Format"), "Version:0.9\r\n<a href=\"https://example.com/\">Example page</a>"}},
       L"https://example.com/",
       L"Example page",
       {urlW, moz},
       nullptr},
      {"a browser on Windows: URL W and A, descriptor, contents, text",
       {{urlW, WideZ(L"https://example.com/")},
        {urlA, Ansi(L"https://example.com/")},
        {groupW, DescriptorW(L"Page title.url")},
        {contents, ShortcutUtf16(L"http://contents/"), 0},
        {CF_UNICODETEXT, WideZ(L"http://text/")}},
       L"https://example.com/",
       L"Page title",
       {urlW, moz, CF_HDROP, groupW},
       nullptr},
      {"Explorer: a dragged .url file with the shell's formats and a descriptor",
       {{Format(L"Shell IDList Array"), std::string(16, '\0')},
        {Format(L"FileNameW"), WideZ(file.path())},
        {Format(L"Preferred DropEffect"), std::string("\5\0\0\0", 4)},
        {CF_HDROP, DropFiles(file.path())},
        {groupW, DescriptorW(L"tavo-drop-lazy.url")},
        {contents, ShortcutUtf16(L"http://contents/"), 0}},
       L"http://file/",
       L"tavo-drop-lazy",
       {urlW, moz, CF_HDROP},
       &file},
      {"a .url file alone",
       {{CF_HDROP, DropFiles(file.path())}},
       L"http://file/",
       L"tavo-drop-lazy",
       {urlW, moz, CF_HDROP},
       &file},
      {"Unicode text alone: no title anywhere",
       {{CF_UNICODETEXT, WideZ(L"http://text/")}},
       L"http://text/",
       L"",
       {urlW, moz, CF_HDROP, groupW, CF_UNICODETEXT, groupA},
       nullptr},
      {"ANSI text alone",
       {{CF_TEXT, Ansi(L"http://text/")}},
       L"http://text/",
       L"",
       {urlW, moz, CF_HDROP, groupW, CF_UNICODETEXT, urlA, groupA, CF_TEXT},
       nullptr},
      {"URL W alone", {{urlW, WideZ(L"http://w/")}}, L"http://w/", L"", {urlW, moz, CF_HDROP, groupW, groupA}, nullptr},
      {"URL A alone",
       {{urlA, Ansi(L"http://a/")}},
       L"http://a/",
       L"",
       {urlW, moz, CF_HDROP, groupW, CF_UNICODETEXT, urlA, groupA},
       nullptr},
      {"descriptor W with contents",
       {{groupW, DescriptorW(L"Wide.url")}, {contents, ShortcutUtf16(L"http://contents/"), 0}},
       L"http://contents/",
       L"Wide",
       {urlW, moz, CF_HDROP, groupW, contents},
       nullptr},
      {"descriptor A with contents",
       {{groupA, DescriptorA(L"Narrow.url")}, {contents, Ansi(Shortcut(L"http://contents/")), 0}},
       L"http://contents/",
       L"Narrow",
       {urlW, moz, CF_HDROP, groupW, CF_UNICODETEXT, urlA, groupA, contents},
       nullptr},
      {"URL W beside a dragged .url file: the file is never opened",
       {{urlW, WideZ(L"http://w/")}, {CF_HDROP, DropFiles(file.path())}},
       L"http://w/",
       L"tavo-drop-lazy",
       {urlW, moz, CF_HDROP},
       nullptr},
      {"moz beside a .url file and a descriptor",
       {{moz, Wide(L"http://moz/\nMoz title")},
        {CF_HDROP, DropFiles(file.path())},
        {groupW, DescriptorW(L"Other.url")},
        {contents, ShortcutUtf16(L"http://contents/"), 0}},
       L"http://moz/",
       L"Moz title",
       {urlW, moz},
       nullptr},
      {"a .url file outranks text beside it",
       {{CF_UNICODETEXT, WideZ(L"http://text/")}, {CF_HDROP, DropFiles(file.path())}},
       L"http://file/",
       L"tavo-drop-lazy",
       {urlW, moz, CF_HDROP},
       &file},
      {"a .url file without a URL: the descriptor's contents give it, the file's name the title",
       {{CF_HDROP, DropFiles(noUrlFile.path())},
        {groupW, DescriptorW(L"Other.url")},
        {contents, ShortcutUtf16(L"http://contents/"), 0}},
       L"http://contents/",
       L"tavo-drop-no-url",
       {urlW, moz, CF_HDROP, groupW, contents},
       &noUrlFile},
      {"text gives the URL, the ANSI descriptor the title, its contents unasked",
       {{CF_UNICODETEXT, WideZ(L"http://text/")},
        {groupA, DescriptorA(L"Narrow.url")},
        {contents, Ansi(Shortcut(L"http://contents/")), 0},
        {CF_TEXT, Ansi(L"http://ansi/")}},
       L"http://text/",
       L"Narrow",
       {urlW, moz, CF_HDROP, groupW, CF_UNICODETEXT, groupA},
       nullptr},
  };
  OpenedFiles opened;
  ASSERT_TRUE(opened.redirected()) << "the drop target's CreateFileW cannot be watched";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestData data(c.entries);
    opened.Clear();
    const Outcome got = Drag(data);
    EXPECT_EQ(got.drops, 1);
    EXPECT_EQ(got.url, c.url);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(Names(data.asked), Names(c.asked));
    for (const TempFile* dropped : {&file, &noUrlFile})
      EXPECT_EQ(opened.Opened(dropped->path()), dropped == c.opens) << testing::PrintToString(dropped->path());
  }
}

TEST_F(DropURLTargetTest, MalformedDataGivesNothing) {
  const CLIPFORMAT urlW = Format(L"UniformResourceLocatorW"), groupW = Format(L"FileGroupDescriptorW"),
                   groupA = Format(L"FileGroupDescriptor"), contents = Format(L"FileContents"),
                   moz = Format(L"text/x-moz-url");
  const std::string descriptor = DescriptorW(L"a.url");
  const TempFile textFile(L"tavo-drop-text.txt", Ansi(Shortcut(L"http://例え.jp/")));
  const struct {
    const char* what;
    std::vector<TestData::Entry> entries;
  } cases[] = {
      {"nothing offered", {}},
      {"empty URL block", {{urlW, ""}}},
      {"one byte of URL", {{urlW, "h"}}},
      {"empty moz block", {{moz, ""}}},
      {"empty file list", {{CF_HDROP, ""}}},
      {"truncated file list", {{CF_HDROP, DropFiles(L"C:\\a.url").substr(0, 22)}}},
      {"a dragged .txt file", {{CF_HDROP, DropFiles(textFile.path())}}},
      {"a file that does not exist", {{CF_HDROP, DropFiles(L"C:\\no such folder\\a.url")}}},
      {"text without ://", {{CF_UNICODETEXT, WideZ(L"just words")}, {CF_TEXT, Ansi(L"://")}}},
      {"truncated descriptor", {{groupW, descriptor.substr(0, 100)}, {contents, ShortcutUtf16(L"http://a/"), 0}}},
      {"descriptor naming no file", {{groupW, DescriptorW(L"")}, {contents, ShortcutUtf16(L"http://a/"), 0}}},
      {"descriptor of a .txt", {{groupA, DescriptorA(L"a.txt")}, {contents, Ansi(Shortcut(L"http://a/")), 0}}},
      {"contents without the section", {{groupW, descriptor}, {contents, "URL=http://a/\r\n", 0}}},
      {"contents of UTF-16 without a mark",
       {{groupW, descriptor}, {contents, Wide(L"[InternetShortcut]\r\nURL=x://y"), 0}}},
      {"empty contents", {{groupW, descriptor}, {contents, "", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestData data(c.entries);
    const Outcome got = Drag(data);
    EXPECT_EQ(got.drops, 0);
    EXPECT_EQ(got.enterEffect, DROPEFFECT_NONE);
    EXPECT_EQ(got.dropEffect, DROPEFFECT_NONE);
  }
}

TEST_F(DropURLTargetTest, AcceptsCopyOrLinkOnly) {
  const struct {
    DWORD allowed;
    DWORD effect;
  } cases[] = {
      {DROPEFFECT_COPY, DROPEFFECT_COPY},
      {DROPEFFECT_LINK, DROPEFFECT_LINK},
      {DROPEFFECT_COPY | DROPEFFECT_LINK | DROPEFFECT_MOVE, DROPEFFECT_COPY},
      {DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_LINK},
      {DROPEFFECT_MOVE, DROPEFFECT_NONE},
      {DROPEFFECT_NONE, DROPEFFECT_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowed);
    TestData data({{CF_UNICODETEXT, WideZ(L"http://a/")}});
    const Outcome got = Drag(data, c.allowed);
    EXPECT_EQ(got.enterEffect, c.effect);
    EXPECT_EQ(got.overEffect, c.effect);
    EXPECT_EQ(got.dropEffect, c.effect);
    EXPECT_EQ(got.drops, c.effect == DROPEFFECT_NONE ? 0 : 1);
  }
}

TEST_F(DropURLTargetTest, TakesTheDataAsTheDragEnters) {
  TestData data({{CF_UNICODETEXT, WideZ(L"http://a/")}});
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target_->DragEnter(&data, MK_LBUTTON, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(data.outstanding, 0) << "read and released at once";
  // A drop that names no data object still delivers what was taken.
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->Drop(nullptr, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(outcome_.drops, 1);
  EXPECT_EQ(outcome_.url, L"http://a/");
  // A drag that leaves forgets it.
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(target_->DragEnter(&data, MK_LBUTTON, POINTL{}, &effect), S_OK);
  ASSERT_EQ(target_->DragLeave(), S_OK);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->DragOver(MK_LBUTTON, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST_F(DropURLTargetTest, RegistrationHoldsOneReferenceUntilRevoked) {
  EXPECT_TRUE(target_->Registered());
  EXPECT_EQ(References(target_.get()), 2u) << "ours and the registration's";
  EXPECT_FALSE(target_->Register(window_)) << "one registration at a time";
  EXPECT_EQ(RegisterDragDrop(window_, target_.get()), DRAGDROP_E_ALREADYREGISTERED);
  target_->Revoke();
  EXPECT_FALSE(target_->Registered());
  EXPECT_EQ(References(target_.get()), 1u);
  EXPECT_EQ(RevokeDragDrop(window_), DRAGDROP_E_NOTREGISTERED);
  target_->Revoke();  // a second revoke does nothing
  EXPECT_EQ(References(target_.get()), 1u);
}

TEST_F(DropURLTargetTest, HandlerThatThrowsStopsAtTheTarget) {
  target_->OnDrop = [] { throw std::runtime_error("handler failed"); };
  TestData data({{CF_UNICODETEXT, WideZ(L"http://a/")}});
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target_->DragEnter(&data, MK_LBUTTON, POINTL{}, &effect), S_OK);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->Drop(&data, 0, POINTL{}, &effect), E_UNEXPECTED);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(data.references, 1);
}

TEST(DropURLTargetOle, RegistersOnlyWhereOleIsInitialised) {
  // A thread of its own that never initialises OLE.
  bool registered = true;
  ULONG references = 0;
  std::thread([&] {
    const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    auto target = TDropURLTarget::Create();
    registered = target->Register(window);
    references = References(target.get());
    DestroyWindow(window);
  }).join();
  EXPECT_FALSE(registered);
  EXPECT_EQ(references, 1u) << "nothing holds the target after a failed registration";
}

}  // namespace
