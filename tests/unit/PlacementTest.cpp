#include <gtest/gtest.h>

#include <vector>

#include "ZEV/Placement.h"

namespace {

// A layout of monitors, each a rectangle whose right and bottom edges lie
// outside it, as the system's monitor-from-point answers.
OnMonitor Monitors(std::vector<ScreenRect> monitors) {
  return [monitors](ScreenPoint p) {
    for (const ScreenRect& m : monitors)
      if (p.x >= m.left && p.x < m.right && p.y >= m.top && p.y < m.bottom) return true;
    return false;
  };
}

// A layout of monitors and what the system tells about the primary one.
struct Screen {
  std::vector<ScreenRect> monitors;
  PrimaryScreen primary;
};

// Where CenterIfOffScreen leaves a window's top-left corner. As there, the
// screen is read only when the window is moved.
ScreenPoint Placed(const Screen& screen, const ScreenRect& window, bool maximized = false) {
  const auto offAll = [&screen](const Bounds& b) { return NoTestPointOnMonitor(b, Monitors(screen.monitors)); };
  const auto moved = PlaceIfOffScreen(maximized, BoundsFromRect(window), offAll, [&screen] { return screen.primary; });
  return moved.value_or(ScreenPoint{window.left, window.top});
}

const Screen kOne{{{0, 0, 1024, 768}}, {{0, 0, 1024, 767}, kTaskbarBottom, {0, 767, 1024, 768}}};
const Screen kSideBySide{{{0, 0, 1024, 768}, {1024, 0, 2304, 1024}}, {{0, 0, 1024, 768}, kTaskbarNone, {}}};
const Screen kLeftOfPrimary{{{-1280, 0, 0, 1024}, {0, 0, 1024, 768}}, {{0, 0, 1024, 768}, kTaskbarNone, {}}};
const Screen k800By600Bottom{{{0, 0, 800, 600}}, {{0, 0, 800, 560}, kTaskbarBottom, {0, 560, 800, 600}}};
const Screen k800By600Top{{{0, 0, 800, 600}}, {{0, 40, 800, 600}, kTaskbarTop, {0, 0, 800, 40}}};
const Screen k800By600Left{{{0, 0, 800, 600}}, {{60, 0, 800, 600}, kTaskbarLeft, {0, 0, 60, 600}}};
const Screen k800By600Right{{{0, 0, 800, 600}}, {{0, 0, 740, 600}, kTaskbarRight, {740, 0, 800, 600}}};

}  // namespace

TEST(Placement, KeepsWindowsThatTouchAMonitorAndCentresTheRest) {
  struct Case {
    const char* name;
    const Screen& screen;
    ScreenRect window;
    bool maximized;
    ScreenPoint expected;
  };
  const Case cases[] = {
      {"on the one monitor", kOne, {290, 162, 938, 302}, false, {290, 162}},
      {"wholly right of the one monitor", kOne, {3000, 100, 3648, 240}, false, {188, 314}},
      {"wholly below the one monitor", kOne, {100, 2000, 748, 2140}, false, {188, 314}},
      {"on the second of two side by side", kSideBySide, {1500, 500, 2148, 640}, false, {1500, 500}},
      {"across both of two side by side", kSideBySide, {800, 100, 1448, 240}, false, {800, 100}},
      {"on a monitor since removed", kOne, {-1100, 300, -452, 440}, false, {188, 314}},
      {"on the monitor left of the primary", kLeftOfPrimary, {-1100, 300, -452, 440}, false, {-1100, 300}},
      {"top-left corner alone on a monitor", kOne, {1000, 700, 1648, 840}, false, {1000, 700}},
      {"bottom-right corner alone", kOne, {-600, -100, 10, 10}, false, {-600, -100}},
      {"top-right corner alone", kOne, {-600, 700, 10, 900}, false, {-600, 700}},
      {"bottom-left corner alone", kOne, {1000, -100, 1700, 10}, false, {1000, -100}},
      {"centre alone on a monitor", kOne, {-1000, -1000, 1200, 1200}, false, {-1000, -1000}},
      {"right and bottom edges lie outside the window", kOne, {1024, 768, 1124, 868}, false, {462, 334}},
      {"maximized, off every monitor", kOne, {3000, 3000, 4000, 4000}, true, {3000, 3000}},
      {"parked at the minimized placement", kOne, {-32000, -32000, -31840, -31973}, false, {-32000, -32000}},
      {"800 by 600, taskbar at the bottom", k800By600Bottom, {-500, -500, -200, -400}, false, {250, 250}},
      {"800 by 600, taskbar at the top", k800By600Top, {-500, -500, -200, -400}, false, {250, 250}},
      {"800 by 600, taskbar at the left", k800By600Left, {-500, -500, -200, -400}, false, {250, 250}},
      {"800 by 600, taskbar at the right", k800By600Right, {-500, -500, -200, -400}, false, {250, 250}},
      {"800 by 600, wider than the screen", k800By600Bottom, {900, 0, 1901, 101}, false, {-100, 249}},
      {"far out, no overflow", kOne, {2147483000, 2147483000, 2147483600, 2147483600}, false, {212, 84}},
  };
  for (const Case& c : cases) {
    const ScreenPoint actual = Placed(c.screen, c.window, c.maximized);
    EXPECT_TRUE(actual == c.expected) << c.name << ": placed at " << actual.x << "," << actual.y << ", expected "
                                      << c.expected.x << "," << c.expected.y;
  }
}

TEST(Placement, ReadsTheScreenOnlyToMoveAWindow) {
  int reads = 0;
  const auto screen = [&reads] {
    ++reads;
    return kOne.primary;
  };
  const auto offAll = [](const Bounds&) { return false; };
  EXPECT_FALSE(PlaceIfOffScreen(false, Bounds{290, 162, 648, 140}, offAll, screen).has_value());
  EXPECT_FALSE(PlaceIfOffScreen(true, std::nullopt, offAll, screen).has_value());
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(PlaceIfOffScreen(false, std::nullopt, offAll, screen) == std::nullopt) << "no bounds, nothing to move";
  EXPECT_EQ(reads, 1);
}

TEST(Placement, WorkAreaBottomAndRightAloneCountWithoutABottomOrRightTaskbar) {
  // Top taskbar of 40: only the work area's bottom counts, its top does not.
  EXPECT_TRUE((CentredPosition(300, 100, {0, 40, 800, 600}, kTaskbarTop, {0, 0, 800, 40}) == ScreenPoint{250, 250}));
  // A bottom taskbar that the work area already excludes adds its height.
  EXPECT_TRUE(
      (CentredPosition(300, 100, {0, 0, 800, 560}, kTaskbarBottom, {0, 560, 800, 600}) == ScreenPoint{250, 250}));
  // No taskbar found: the work area alone.
  EXPECT_TRUE((CentredPosition(300, 100, {0, 0, 800, 560}, kTaskbarNone, {0, 560, 800, 600}) == ScreenPoint{250, 230}));
}

TEST(Placement, TestsTheCornersThenTheCentreAndStopsAtTheFirstOnAMonitor) {
  std::vector<ScreenPoint> asked;
  const auto nowhere = [&asked](ScreenPoint p) {
    asked.push_back(p);
    return false;
  };
  EXPECT_TRUE(NoTestPointOnMonitor({10, 20, 101, 51}, nowhere));
  const std::vector<ScreenPoint> order{{10, 20}, {111, 71}, {111, 20}, {10, 71}, {60, 45}};
  EXPECT_EQ(asked, order);

  asked.clear();
  const auto onlyThirdPoint = [&asked](ScreenPoint p) {
    asked.push_back(p);
    return asked.size() == 3;
  };
  EXPECT_FALSE(NoTestPointOnMonitor({10, 20, 101, 51}, onlyThirdPoint));
  EXPECT_EQ(asked.size(), 3u);
}

TEST(Placement, CentreHalvesTruncateTowardZero) {
  // -101 / 2 is -50 (toward zero), not -51.
  EXPECT_TRUE((TestPoints({-300, -300, -101, -101})[4] == ScreenPoint{-350, -350}));
  EXPECT_TRUE((CentredPosition(1025, 769, {0, 0, 0, 0}, kTaskbarNone, {}) == ScreenPoint{-512, -384}));
}

TEST(Placement, BoundsAreNotAvailableOnlyAtTheMinimizedCornerItself) {
  EXPECT_FALSE(BoundsFromRect({-32000, -32000, -31840, -31973}).has_value());
  const auto nearly = BoundsFromRect({-32000, -31999, -31840, -31973});
  ASSERT_TRUE(nearly.has_value());
  EXPECT_EQ(nearly->width, 160);
  EXPECT_EQ(nearly->height, 26);
}
