// The desktop's video modes as they were before the device first set a
// full-screen mode of its own, kept so that an end forced by a signal, or a
// connection to the X server broken from outside, gives them back without
// the saver thread (platform/win32/forced_end.h).
#pragma once

#include <vector>

namespace tessaloom::d3d9 {

// Held around every full-screen mode change of a swap chain, both ways, and
// around SDL's own (showing, hiding or destroying a window in such a mode).
// The first change into a mode of the device's own records the desktop's
// screen size and CRTCs (on the X11 video driver), adds the forced-end
// routine that restores them and takes over X's I/O error handler; each
// change notes which CRTCs it changed, and only those are given back.  A
// forced end waits for a change under way to finish, so it is not undone
// behind its back.
class DesktopModeChange {
public:
    enum Direction { kIntoOwnMode, kBackToDesktop };
    explicit DesktopModeChange(Direction direction = kIntoOwnMode);
    ~DesktopModeChange();
    DesktopModeChange(const DesktopModeChange&) = delete;
    DesktopModeChange& operator=(const DesktopModeChange&) = delete;

private:
    bool locked_;
    bool noting_;
};

// The screen sizes of a restore: the screen first grows to hold the CRTCs as
// they are and as they will be (RandR refuses a CRTC outside the screen),
// then shrinks to the recorded size, or as little beyond it as the CRTCs
// left on (a monitor the user switched on meanwhile) need.
struct ScreenArea {
    int x, y, width, height;  // width 0: a CRTC that is off
};
struct RestoreSizes {
    int grownWidth, grownHeight;
    int finalWidth, finalHeight;
};
RestoreSizes PlanRestoreSizes(int nowWidth, int nowHeight, int recordedWidth, int recordedHeight,
                              const std::vector<ScreenArea>& crtcsAfter);

}  // namespace tessaloom::d3d9
