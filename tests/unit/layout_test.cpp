#include <gtest/gtest.h>

#include "print/layout.h"

TEST(Layout, TenCharactersFillALine) {
  Layout layout;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(layout.Feed('a').wrapped);
  EXPECT_TRUE(layout.Feed('a').wrapped);
  EXPECT_EQ(layout.ink, 11);
}
