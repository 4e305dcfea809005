// Make in a creation place so long that the shortcut's own path is within
// Windows' path limit and a file of Tavo's own beside it would not be.
//
// Windows' rule, put in force by the hook library (file_calls.cpp), since Wine
// takes paths of any length: a program whose manifest does not declare
// longPathAware (Tavo's does not) has every file call refuse a path of
// MAX_PATH (260) characters or more, the terminating NUL counted, unless it
// has the "\\?\" prefix (Microsoft, "Maximum Path Length Limitation" in
// "Naming Files, Paths, and Namespaces"); the error is ERROR_PATH_NOT_FOUND,
// "パスが見つかりません。".
#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/FileCallsFixture.h"

using namespace e2e;

namespace {

// The longest name Tavo gives a file of its own beside the shortcut.
const size_t kSideNameLength = std::wstring(L"~tavo00000000.tmp").size();
constexpr size_t kLongPlaceLength = 250;

// Makes folders under base until the path is length characters long.
std::wstring MakeFolderOfLength(std::wstring path, size_t length) {
  while (path.size() < length) {
    const size_t need = length - path.size();
    size_t part = std::min<size_t>(100, need - 1);
    if (need - (part + 1) == 1) --part;  // leave room for one more separator and name
    path += L"\\" + std::wstring(part, L'場');
    CreateDirectoryW(path.c_str(), nullptr);
  }
  return path;
}

struct LongPlaceCase {
  const char* name;
  const wchar_t* shortcutName;
  bool overOld;  // an old shortcut of that name is there
  bool written;  // else: the shortcut's own path is refused
};

const LongPlaceCase kLongPlaceCases[] = {
    {"NewShortcutWithinTheLimit", L"短", false, true},
    {"OverAnOldShortcutWithinTheLimit", L"短", true, true},
    {"NewShortcutPastTheLimit", L"長い名前の近道", false, false},
    // Tavo cannot see it there, so it does not ask, and the old one stays.
    {"OldShortcutPastTheLimit", L"長い名前の近道", true, false},
};

void PrintTo(const LongPlaceCase& c, std::ostream* out) { *out << c.name; }

class LongPlaceTest : public FileCallsFixture, public ::testing::WithParamInterface<LongPlaceCase> {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    longPlace = MakeFolderOfLength(place.path(), kLongPlaceLength);
    ASSERT_EQ(longPlace.size(), kLongPlaceLength);
    SetFavorites(longPlace);
  }
  // The paths the rule refused, from the hook library's log.
  std::vector<std::wstring> Refused() const {
    std::vector<std::wstring> refused;
    for (const std::wstring& line : Log()) {
      const std::vector<std::wstring> fields = Fields(line);
      if (fields.size() == 3 && fields[0] == L"too long") refused.push_back(fields[2]);
    }
    return refused;
  }
  std::wstring longPlace;
};

TEST_P(LongPlaceTest, AShortcutWindowsCanHoldIsWrittenAndOneItCannotIsRefusedLeavingNothing) {
  const LongPlaceCase& c = GetParam();
  const std::wstring shortcut = longPlace + L"\\" + c.shortcutName + L".url";
  ASSERT_GE(longPlace.size() + 1 + kSideNameLength, static_cast<size_t>(MAX_PATH)) << "a side file would fit";
  ASSERT_EQ(shortcut.size() < MAX_PATH, c.written) << "the case's premise";
  const std::string before = ShortcutBytes(L"http://old/");
  const std::string after = ShortcutBytes(L"http://new/");
  if (c.overOld) WriteFileBytes(shortcut, before);
  FileCalls calls;
  calls.maxPathRule = true;
  StartWithFileCalls(calls);
  if (HasFatalFailure()) return;
  TypeFields(c.shortcutName, L"http://new/");

  DialogView box = Make();
  if (c.overOld && c.written) {
    EXPECT_EQ(box.text, shortcut + kExists);
    tavo->Answer(box.window, IDYES);
    const HWND answer = tavo->WaitForDialog();
    ASSERT_NE(answer, nullptr) << "Tavo said nothing";
    box = ReadDialog(answer);
  }
  std::vector<std::wstring> expected;
  if (c.written) {
    ExpectResultAndClose(box, longPlace + L"\\" + c.shortcutName + kMade);
    EXPECT_EQ(ReadFileBytes(shortcut), after);
    EXPECT_EQ(Refused(), std::vector<std::wstring>{}) << "a path within the limit was refused";
    expected.push_back(std::wstring(c.shortcutName) + L".url");
  } else {
    EXPECT_EQ(box.text, SystemText(ERROR_PATH_NOT_FOUND) + L"\r\n" + shortcut);
    ExpectErrorBoxAndClose(box);
    const std::vector<std::wstring> refused = Refused();
    EXPECT_NE(std::find(refused.begin(), refused.end(), shortcut), refused.end()) << "the rule was not in force";
    if (c.overOld) {
      EXPECT_EQ(ReadFileBytes(shortcut), before);
      expected.push_back(std::wstring(c.shortcutName) + L".url");
    }
  }
  EXPECT_EQ(FolderEntries(longPlace), expected) << "a file of Tavo's own is left, or the shortcut is missing";
  EXPECT_TRUE(tavo->NoDialogOpen());
}

INSTANTIATE_TEST_SUITE_P(UnderWindowsPathLimit, LongPlaceTest, ::testing::ValuesIn(kLongPlaceCases),
                         [](const ::testing::TestParamInfo<LongPlaceCase>& info) { return info.param.name; });

}  // namespace
