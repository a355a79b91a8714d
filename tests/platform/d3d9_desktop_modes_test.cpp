// The screen sizes a restore of the desktop's modes goes through: RandR
// refuses a CRTC that does not fit the screen, so the screen grows first and
// shrinks to the recorded size last.
#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d9/desktop_modes.h"

namespace {

using tessaloom::d3d9::PlanRestoreSizes;
using tessaloom::d3d9::ScreenArea;

TEST(DesktopModes, RestoreGrowsTheScreenBeforeTheCrtcsAndShrinksItAfter) {
    struct Case {
        const char* what;
        int nowW, nowH, recW, recH;
        std::vector<ScreenArea> after;
        int grownW, grownH, finalW, finalH;
    };
    const Case cases[] = {
        // The saver's 1024x768 left the screen at that size: a 1280x800 CRTC needs it grown first.
        {"screen still in the saver's size", 1024, 768, 1280, 800, {{0, 0, 1280, 800}}, 1280, 800, 1280, 800},
        {"800x600 back to 1280x800", 800, 600, 1280, 800, {{0, 0, 1280, 800}}, 1280, 800, 1280, 800},
        // Three monitors side by side; the first one's own mode did not change the screen.
        {"three monitors", 2848, 768, 2848, 768, {{0, 0, 1024, 768}, {1024, 0, 1024, 768}, {2048, 0, 800, 600}},
         2848, 768, 2848, 768},
        // The screen left larger than recorded shrinks back to the recorded size.
        {"screen left larger", 1600, 1200, 1280, 800, {{0, 0, 1280, 800}}, 1600, 1200, 1280, 800},
        // A monitor the user switched on at 1024,0 stays on: the screen keeps room for it.
        {"monitor switched on meanwhile", 2048, 768, 1280, 800, {{0, 0, 1280, 800}, {1024, 0, 1024, 768}}, 2048, 800,
         2048, 800},
        // A CRTC that is off takes no room wherever it stood.
        {"an off CRTC", 1024, 768, 1280, 800, {{0, 0, 1280, 800}, {4000, 4000, 0, 0}}, 1280, 800, 1280, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sizes = PlanRestoreSizes(c.nowW, c.nowH, c.recW, c.recH, c.after);
        EXPECT_EQ(sizes.grownWidth, c.grownW);
        EXPECT_EQ(sizes.grownHeight, c.grownH);
        EXPECT_EQ(sizes.finalWidth, c.finalW);
        EXPECT_EQ(sizes.finalHeight, c.finalH);
    }
}

}  // namespace
