// The main menu's buttons are drawn highlighted exactly as buttonHighlighted says.
#include "shell/Menus.h"

#include <gtest/gtest.h>

#include "shell/FrameLoop.h"

namespace {

TEST(MainMenu, ButtonImageFollowsTheHighlightFlagsAlone) {
  for (int i = 0; i < 4; ++i) {
    buttonEnabledTextures[i] = 10 + i;
    buttonDisabledTextures[i] = 20 + i;
  }
  struct Case {
    bool flags[4];
    int selection;  // deliberately out of step: the drawing never reads it
    int expected[4];
  };
  const Case cases[] = {
      {{true, false, false, false}, 0, {10, 21, 22, 23}},
      {{false, false, true, false}, 0, {20, 21, 12, 23}},
      {{false, false, false, true}, 1, {20, 21, 22, 13}},
      {{false, false, false, false}, 2, {20, 21, 22, 23}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) buttonHighlighted[i] = c.flags[i];
    mainSelection = c.selection;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(MainMenuButtonTexture(i), c.expected[i]) << "button " << i;
  }
  ResetFrameLoopState();
  for (int i = 0; i < 4; ++i) buttonEnabledTextures[i] = buttonDisabledTextures[i] = -1;
}

}  // namespace
