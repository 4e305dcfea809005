#include <gtest/gtest.h>

#include <set>

#include "app/ControlIds.h"
#include "app/Layout.h"

TEST(ScaleForDpi, RoundsLikeMulDiv) {
  EXPECT_EQ(ScaleForDpi(632, 96), 632);
  EXPECT_EQ(ScaleForDpi(632, 144), 948);
  EXPECT_EQ(ScaleForDpi(111, 144), 167);  // 166.5 rounds up
  EXPECT_EQ(ScaleForDpi(-12, 144), -18);
  EXPECT_EQ(ScaleForDpi(-12, 120), -15);
  EXPECT_EQ(ScaleForDpi(31, 192), 62);
}

TEST(ScaleForDpi, KeepsNeighboursFlush) {
  const Bounds left = ScaleForDpi(Bounds{0, 80, 100, 31}, 120);
  const Bounds right = ScaleForDpi(Bounds{100, 80, 100, 31}, 120);
  EXPECT_EQ(left.left + left.width, right.left);
  EXPECT_EQ(ScaleForDpi(Bounds{2, 14, 628, 24}, 96), (Bounds{2, 14, 628, 24}));
}

TEST(MainLayout, EveryParentIsCreatedBeforeItsChildren) {
  std::set<int> created;
  for (const auto& entry : kMainLayout) {
    if (entry.parentId) {
      EXPECT_TRUE(created.count(entry.parentId)) << entry.id;
    }
    EXPECT_TRUE(created.insert(entry.id).second) << "duplicate id " << entry.id;
  }
}

TEST(MainLayout, ButtonsFillTheBottomRowAndThePanelTheRest) {
  int buttonWidths = 0;
  for (const auto& entry : kMainLayout) {
    if (entry.kind != ControlKind::Button) continue;
    EXPECT_EQ(entry.bounds.top + entry.bounds.height, kClientHeight) << entry.id;
    buttonWidths += entry.bounds.width;
  }
  EXPECT_EQ(buttonWidths, 500);
  for (const auto& entry : kMainLayout)
    if (entry.id == IDC_PANEL1) {
      EXPECT_EQ(entry.bounds, (Bounds{0, 0, kClientWidth, 80}));
    }
}
