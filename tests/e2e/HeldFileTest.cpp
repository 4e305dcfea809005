// Make while another program holds a file of the save for a moment, as
// scanners, indexers and sync clients do with a file just closed or renamed,
// or for good. The holding is real: the hook library (file_calls.cpp) opens
// the file inside Tavo right before Tavo's own call on it:
//  - the old shortcut, sharing everything, as an indexer does: the exclusive
//    open that checks whether it is in use is refused, since an open with no
//    sharing conflicts with any other handle (Microsoft, "Creating and
//    Opening Files");
//  - the new file, sharing reading and writing but not deletion, as a scanner
//    does: its move is refused, since a rename opens the file for deletion,
//    and ReplaceFileW opens the replacement with no sharing at all
//    (Microsoft, "ReplaceFileW function").
// A brief hold is waited out; a lasting one is reported as before.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/FileCallsFixture.h"

using namespace e2e;

namespace {

enum class Ends { Written, NotMade, SharingViolation };

struct HeldCase {
  const char* name;
  const wchar_t* hold;  // "target" or "new"
  DWORD holdMs;         // 0: until Tavo ends
  bool overOld;         // an old shortcut of that name is there
  Ends ends;
};

const HeldCase kHeldCases[] = {
    {"OldShortcutHeldForAMoment", L"target", 200, true, Ends::Written},
    {"OldShortcutHeldForGood", L"target", 0, true, Ends::NotMade},
    {"NewFileHeldForAMoment", L"new", 200, false, Ends::Written},
    {"NewFileHeldForAMomentOverAnOldShortcut", L"new", 200, true, Ends::Written},
    {"NewFileHeldForGood", L"new", 0, false, Ends::SharingViolation},
    {"NewFileHeldForGoodOverAnOldShortcut", L"new", 0, true, Ends::SharingViolation},
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

const std::wstring kLeftNewBytes = L"\r\n新しい内容が次のファイルに残っています。\r\n";

class HeldFileTest : public FileCallsFixture, public ::testing::WithParamInterface<HeldCase> {
 protected:
  // The file the hook library held, as Tavo named it to the system.
  std::wstring HeldFile() const {
    for (const std::wstring& line : Log()) {
      const std::vector<std::wstring> fields = Fields(line);
      if (fields.size() == 3 && fields[0] == L"held" && fields[2] == L"0") return fields[1];
    }
    return {};
  }
};

TEST_P(HeldFileTest, ABriefHoldIsWaitedOutAndALastingOneIsReportedAsBefore) {
  const HeldCase& c = GetParam();
  const std::wstring shortcut = place / L"保持.url";
  const std::string before = ShortcutBytes(L"http://old/");
  const std::string after = ShortcutBytes(L"http://new/");
  if (c.overOld) WriteFileBytes(shortcut, before);
  FileCalls calls;
  calls.hold = c.hold;
  calls.holdMs = c.holdMs;
  StartWithFileCalls(calls);
  if (HasFatalFailure()) return;
  TypeFields(L"保持", L"http://new/");

  DialogView box = Make();
  if (c.overOld) {
    EXPECT_EQ(box.text, shortcut + kExists);
    tavo->Answer(box.window, IDYES);
    const HWND answer = tavo->WaitForDialog();
    ASSERT_NE(answer, nullptr) << "Tavo said nothing";
    box = ReadDialog(answer);
  }
  const std::wstring held = HeldFile();
  ASSERT_FALSE(held.empty()) << "nothing was held";
  if (std::wstring(c.hold) == L"target") {
    EXPECT_EQ(held, shortcut);
  } else {
    EXPECT_NE(held, shortcut) << "the new file is one of Tavo's own";
  }

  std::vector<std::wstring> expected;
  switch (c.ends) {
    case Ends::Written:
      ExpectResultAndClose(box, place.path() + L"\\保持" + kMade);
      EXPECT_EQ(ReadFileBytes(shortcut), after);
      EXPECT_TRUE(Contains(Log(), L"let go")) << "the hold did not end";
      expected.push_back(L"保持.url");
      break;
    case Ends::NotMade:
      ExpectResultAndClose(box, place.path() + L"\\保持" + kNotMade);
      EXPECT_EQ(ReadFileBytes(shortcut), before);
      expected.push_back(L"保持.url");
      break;
    case Ends::SharingViolation:
      // The held file cannot be deleted either: it is named, with what it holds.
      EXPECT_EQ(box.text, SystemText(ERROR_SHARING_VIOLATION) + L"\r\n" + shortcut + kLeftNewBytes + held);
      ExpectErrorBoxAndClose(box);
      EXPECT_EQ(ReadFileBytes(held), after);
      expected.push_back(held.substr(place.path().size() + 1));
      if (c.overOld) {
        EXPECT_EQ(ReadFileBytes(shortcut), before);
        expected.push_back(L"保持.url");
      } else {
        EXPECT_FALSE(PathExists(shortcut));
      }
      break;
  }
  EXPECT_EQ(SortedEntries(place.path()), Sorted(expected))
      << "a file is left unnamed beside it, or one named is not there";
  ExpectMakeStillWorks();
}

INSTANTIATE_TEST_SUITE_P(EachHold, HeldFileTest, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

}  // namespace
