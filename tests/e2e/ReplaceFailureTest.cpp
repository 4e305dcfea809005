// Writing over a shortcut when the system's replace fails half-way, as it does
// while a scanner or an indexer holds one of the files for a moment. The
// failure is made at the call inside the real Tavo by a hook library that
// leaves the files as Windows documents for each error. Afterwards the
// shortcut holds its old bytes and the user gets the error report, or its new
// bytes and the usual result; no file of Tavo's own is left beside it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ZEV/Lines.h"
#include "tests/e2e/Screen.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/ThreadHook.h"

using namespace e2e;

namespace {

// An environment variable of this process, which Tavo inherits, set while the
// object lives.
class EnvironmentValue {
 public:
  EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~EnvironmentValue() { SetEnvironmentVariableW(name_, nullptr); }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const wchar_t* name_;
};

// The lines the hook library wrote, one call (or outcome) a line.
std::vector<std::wstring> LogLines(const std::wstring& path) {
  if (!PathExists(path)) return {};
  const std::string bytes = ReadFileBytes(path);
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
            reinterpret_cast<char*>(text.data()));
  return SplitLines(text);
}

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The fields of a log line, split at its tabs.
std::vector<std::wstring> Fields(const std::wstring& line) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find(L'\t', start)) != std::wstring::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// Tavo with the hook library on its main thread from its first instruction on.
class FileCallsFixture : public TavoFixture {
 protected:
  void StartWithFileCalls(DWORD replaceError, bool refuseMove) {
    error_ = std::make_unique<EnvironmentValue>(L"TAVO_TEST_REPLACE_ERROR",
                                                replaceError ? std::to_wstring(replaceError) : L"");
    refuse_ = std::make_unique<EnvironmentValue>(L"TAVO_TEST_REFUSE_MOVE", refuseMove ? L"1" : L"");
    log_ = std::make_unique<EnvironmentValue>(L"TAVO_TEST_CALL_LOG", logPath);
    tavo = std::make_unique<TavoProcess>(L"", TavoProcess::StartMode::Suspended);
    hook_ = std::make_unique<ThreadHook>(L"file_calls.dll", WH_CBT, "TakeFileCalls", tavo->mainThreadId());
    ASSERT_TRUE(hook_->set());
    tavo->Resume();
    ASSERT_NE(tavo->WaitForMainWindow(), nullptr);
    ASSERT_TRUE(Contains(Log(), L"redirected\tReplaceFileW")) << "the hook library did not take the calls";
  }
  std::vector<std::wstring> Log() const { return LogLines(logPath); }

  TestFolder logFolder;
  const std::wstring logPath = logFolder / L"calls.log";

 private:
  std::unique_ptr<EnvironmentValue> error_, refuse_, log_;
  std::unique_ptr<ThreadHook> hook_;
};

struct ReplaceCase {
  const char* name;
  DWORD error;           // what the replace answers
  bool replacementHeld;  // the new file cannot be moved afterwards either
  bool endsWithNewBytes;
};

const ReplaceCase kReplaceCases[] = {
    {"ReplacedCannotBeRemoved", ERROR_UNABLE_TO_REMOVE_REPLACED, false, false},
    {"ReplacementCannotBeRenamed", ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, false},
    {"ReplacementCannotBeMovedAfterTheOldFileWas", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, true},
    {"ReplacementHeldAfterTheOldFileWasMoved", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, false},
    {"SharingViolation", ERROR_SHARING_VIOLATION, false, false},
    {"AccessDenied", ERROR_ACCESS_DENIED, false, false},
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplaceFailureTest : public FileCallsFixture, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceFailureTest, TheShortcutKeepsOldOrNewBytesTheUserIsToldWhichAndNothingIsLeftBeside) {
  const ReplaceCase& c = GetParam();
  const std::wstring shortcut = place / L"置換.url";
  const std::string before = ShortcutBytes(L"http://old/");
  const std::string after = ShortcutBytes(L"http://new/");
  WriteFileBytes(shortcut, before);
  StartWithFileCalls(c.error, c.replacementHeld);
  if (HasFatalFailure()) return;
  TypeFields(L"置換", L"http://new/");
  const DialogView question = Make();
  EXPECT_EQ(question.text, shortcut + kExists);
  tavo->Answer(question.window, IDYES);

  const HWND answer = tavo->WaitForDialog();
  ASSERT_NE(answer, nullptr) << "Tavo said nothing";
  const DialogView box = ReadDialog(answer);
  if (c.endsWithNewBytes) {
    ExpectResultAndClose(box, place.path() + L"\\置換" + kMade);
  } else {
    EXPECT_EQ(box.text, SystemText(c.error) + L"\r\n" + shortcut);
    ExpectErrorBoxAndClose(box);
    EXPECT_TRUE(WaitUntil([&] { return tavo->NoDialogOpen(); })) << "no result dialog follows";
  }
  const std::vector<std::wstring> log = Log();
  EXPECT_TRUE(Contains(log, L"failed\t" + std::to_wstring(c.error))) << "the replace did not fail";
  if (c.replacementHeld) {
    EXPECT_TRUE(Contains(log, L"refused")) << "the new file was not held";
  }

  ASSERT_TRUE(PathExists(shortcut)) << "the shortcut is gone";
  EXPECT_EQ(ReadFileBytes(shortcut), c.endsWithNewBytes ? after : before);
  EXPECT_EQ(FolderEntries(place.path()), std::vector<std::wstring>{L"置換.url"}) << "a file is left beside it";
}

INSTANTIATE_TEST_SUITE_P(EachDocumentedOutcome, ReplaceFailureTest, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

// Windows keeps the attributes a file was created with when it is moved into
// a new name. Wine stores no temporary attribute, so what is checked is what
// Tavo asks the system for when it creates files in the creation place.
class NewShortcutAttributesTest : public FileCallsFixture {};

TEST_F(NewShortcutAttributesTest, ANewShortcutIsCreatedAsAPlainFileNotATemporaryOne) {
  StartWithFileCalls(0, false);
  if (HasFatalFailure()) return;
  TypeFields(L"新規", L"http://new/");
  ExpectResultAndClose(Make(), place.path() + L"\\新規" + kMade);
  EXPECT_EQ(ReadFileBytes(place / L"新規.url"), ShortcutBytes(L"http://new/"));
  EXPECT_EQ(GetFileAttributesW((place / L"新規.url").c_str()) & FILE_ATTRIBUTE_TEMPORARY, 0u);

  int creations = 0;
  for (const std::wstring& line : Log()) {
    const std::vector<std::wstring> fields = Fields(line);
    if (fields.size() != 4 || fields[0] != L"CreateFileW" || fields[3].rfind(place.path() + L"\\", 0) != 0) continue;
    const DWORD disposition = wcstoul(fields[1].c_str(), nullptr, 16);
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) continue;
    ++creations;
    const DWORD attributes = wcstoul(fields[2].c_str(), nullptr, 16);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_TEMPORARY, 0u)
        << "created as a temporary file: " << ::testing::PrintToString(fields[3]);
  }
  EXPECT_GT(creations, 0) << "no file creation in the creation place was seen";
}

}  // namespace
