// Writing over a shortcut when the system's replace fails half-way, as it does
// while a scanner or an indexer holds one of the files for a moment. The
// failure is made at the call inside the real Tavo by a hook library that
// leaves the files as Windows documents for each error, and the holding is
// real: the library opens the files as a scanner does. Afterwards the
// shortcut holds its old bytes and the user gets the error report, or its new
// bytes and the usual result; a file of Tavo's own is left beside it only
// where it could not go, and then the box names it and what it holds.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/FileCallsFixture.h"

using namespace e2e;

namespace {

enum class Ends { OldBytes, NewBytes, Gone };

struct ReplaceCase {
  const char* name;
  DWORD error;            // what the replace answers; 0: the system's replace runs
  bool targetUnseenOnce;  // the first look at the shortcut after the replace is refused
  const wchar_t* hold;    // the side files held from the replace on
  DWORD holdMs;           // for so long; 0: until Tavo ends
  Ends shortcut;
  bool oldBytesLeft;  // the backup stays beside it, named in the box
  bool newBytesLeft;  // the new file stays beside it, named in the box
};

const ReplaceCase kReplaceCases[] = {
    {"SwapDidNotHappen", ERROR_UNABLE_TO_REMOVE_REPLACED, false, L"", 0, Ends::OldBytes, false, false},
    {"OldFileMovedAside", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, L"", 0, Ends::NewBytes, false, false},
    {"OldFileMovedAsideAndShortcutUnseenOnce", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, L"", 0, Ends::NewBytes, false,
     false},
    {"NewFileHeldAfterTheOldFileWasMoved", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, L"replacement", 0, Ends::OldBytes,
     false, true},
    {"BothHeldAfterTheOldFileWasMoved", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, L"both", 0, Ends::Gone, true, true},
    {"BackupHeldForHalfASecondAfterTheSwap", 0, false, L"backup", 500, Ends::NewBytes, false, false},
    {"BackupHeldAfterTheSwap", 0, false, L"backup", 0, Ends::NewBytes, true, false},
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

const std::wstring kLeftOldBytes = L"\r\n上書き前の内容が次のファイルに残っています。\r\n";
const std::wstring kLeftNewBytes = L"\r\n新しい内容が次のファイルに残っています。\r\n";

class ReplaceFailureTest : public FileCallsFixture, public ::testing::WithParamInterface<ReplaceCase> {
 protected:
  // The side files of the replace, as Tavo named them to the system.
  void FindSideFiles() {
    for (const std::wstring& line : Log()) {
      const std::vector<std::wstring> fields = Fields(line);
      if (fields.size() != 4 || fields[0] != L"ReplaceFileW") continue;
      replacement = fields[2];
      backup = fields[3];
      return;
    }
    FAIL() << "Tavo did not replace the shortcut";
  }
  std::wstring replacement, backup;
};

TEST_P(ReplaceFailureTest, TheShortcutKeepsOldOrNewBytesTheUserIsToldWhichAndEveryFileLeftIsNamed) {
  const ReplaceCase& c = GetParam();
  const std::wstring shortcut = place / L"置換.url";
  const std::string before = ShortcutBytes(L"http://old/");
  const std::string after = ShortcutBytes(L"http://new/");
  WriteFileBytes(shortcut, before);
  FileCalls calls;
  calls.replaceError = c.error;
  calls.hold = c.hold;
  calls.holdMs = c.holdMs;
  calls.targetUnseenOnce = c.targetUnseenOnce;
  StartWithFileCalls(calls);
  if (HasFatalFailure()) return;
  TypeFields(L"置換", L"http://new/");
  const DialogView question = Make();
  EXPECT_EQ(question.text, shortcut + kExists);
  tavo->Answer(question.window, IDYES);

  const HWND answer = tavo->WaitForDialog();
  ASSERT_NE(answer, nullptr) << "Tavo said nothing";
  FindSideFiles();
  if (HasFatalFailure()) return;
  std::wstring named;
  if (c.oldBytesLeft) named += kLeftOldBytes + backup;
  if (c.newBytesLeft) named += kLeftNewBytes + replacement;
  const DialogView box = ReadDialog(answer);
  if (c.shortcut == Ends::NewBytes) {
    ExpectResultAndClose(box, place.path() + L"\\置換" + kMade + named);
  } else {
    EXPECT_EQ(box.text, SystemText(c.error) + L"\r\n" + shortcut + named);
    ExpectErrorBoxAndClose(box);
  }

  const std::vector<std::wstring> log = Log();
  if (c.error) {
    EXPECT_TRUE(Contains(log, L"failed\t" + std::to_wstring(c.error))) << "the replace did not fail";
  }
  if (c.targetUnseenOnce) {
    EXPECT_TRUE(Contains(log, L"unseen\t" + shortcut)) << "the shortcut was seen";
  }
  const std::wstring hold = c.hold;
  if (hold == L"replacement" || hold == L"both") {
    EXPECT_TRUE(Contains(log, L"held\t" + replacement + L"\t0")) << "the new file was not held";
  }
  if (hold == L"backup" || hold == L"both") {
    EXPECT_TRUE(Contains(log, L"held\t" + backup + L"\t0")) << "the backup was not held";
  }
  if (c.holdMs) {
    EXPECT_TRUE(Contains(log, L"DeleteFileW\t" + backup + L"\t" + std::to_wstring(ERROR_SHARING_VIOLATION)))
        << "the backup was not held when Tavo deleted it";
  }

  std::vector<std::wstring> expected;
  if (c.shortcut != Ends::Gone) {
    expected.push_back(L"置換.url");
    EXPECT_EQ(ReadFileBytes(shortcut), c.shortcut == Ends::NewBytes ? after : before);
  } else {
    EXPECT_FALSE(PathExists(shortcut));
  }
  if (c.oldBytesLeft) {
    expected.push_back(backup.substr(place.path().size() + 1));
    EXPECT_EQ(ReadFileBytes(backup), before) << "the backup lost the old bytes";
  }
  if (c.newBytesLeft) {
    expected.push_back(replacement.substr(place.path().size() + 1));
    EXPECT_EQ(ReadFileBytes(replacement), after) << "the new file lost its bytes";
  }
  EXPECT_EQ(SortedEntries(place.path()), Sorted(expected))
      << "a file is left unnamed beside it, or one named is not there";
  // A late box would stand in the way of the next Make.
  ExpectMakeStillWorks();
}

INSTANTIATE_TEST_SUITE_P(EachWayTheReplaceEnds, ReplaceFailureTest, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

// Windows keeps the attributes a file was created with when it is moved into
// a new name. Wine stores no temporary attribute, so what is checked is what
// Tavo asks the system for when it creates files in the creation place.
class NewShortcutAttributesTest : public FileCallsFixture {};

TEST_F(NewShortcutAttributesTest, ANewShortcutIsCreatedAsAPlainFileNotATemporaryOne) {
  StartWithFileCalls({});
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
