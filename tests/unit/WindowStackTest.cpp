// The step to the next window a user can see, over made-up stackings.
#include "ZEV/WindowStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Window {
  StackedWindow id;
  bool visible;
  bool cloaked;
};

// A stacking from the top down; windows are numbered from 1.
WindowStackQueries QueriesFor(const std::vector<Window>& stack) {
  const auto shared = std::make_shared<const std::vector<Window>>(stack);
  const auto at = [shared](StackedWindow id) {
    return std::find_if(shared->begin(), shared->end(), [id](const Window& w) { return w.id == id; });
  };
  return {[shared, at](StackedWindow id) {
            const auto found = at(id);
            return found == shared->end() || found + 1 == shared->end() ? StackedWindow{0} : (found + 1)->id;
          },
          [at](StackedWindow id) { return at(id)->visible; }, [at](StackedWindow id) { return at(id)->cloaked; }};
}

TEST(NextShownWindow, StepsOverHiddenAndCloakedWindows) {
  constexpr bool kShown = true, kHidden = false, kCloaked = true, kDrawn = false;
  const struct {
    const char* what;
    std::vector<Window> stack;
    StackedWindow from, expected;
  } cases[] = {
      {"visible just below", {{1, kShown, kDrawn}, {2, kShown, kDrawn}}, 1, 2},
      {"hidden below", {{1, kShown, kDrawn}, {2, kHidden, kDrawn}, {3, kShown, kDrawn}}, 1, 3},
      {"cloaked below", {{1, kShown, kDrawn}, {2, kShown, kCloaked}, {3, kShown, kDrawn}}, 1, 3},
      {"hidden and cloaked in a row",
       {{1, kShown, kDrawn}, {2, kShown, kCloaked}, {3, kHidden, kDrawn}, {4, kShown, kCloaked}, {5, kShown, kDrawn}},
       1,
       5},
      {"the given window may itself be hidden or cloaked", {{1, kHidden, kCloaked}, {2, kShown, kDrawn}}, 1, 2},
      {"only cloaked windows below", {{1, kShown, kDrawn}, {2, kShown, kCloaked}, {3, kShown, kCloaked}}, 1, 0},
      {"only hidden windows below", {{1, kShown, kDrawn}, {2, kHidden, kDrawn}}, 1, 0},
      {"the last window", {{1, kShown, kDrawn}, {2, kShown, kDrawn}}, 2, 0},
      {"a lone window", {{1, kShown, kDrawn}}, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NextShownWindow(c.from, QueriesFor(c.stack)), c.expected) << c.what;
}

}  // namespace
