// The desktop's video modes as they were before the device first set a
// full-screen mode of its own, kept so that an end forced by a signal gives
// them back without the saver thread (platform/win32/forced_end.h).
#pragma once

namespace tessaloom::d3d9 {

// Held around every full-screen mode change of a swap chain.  The first one
// records the desktop's modes (on the X11 video driver) and adds the
// forced-end routine that restores them; a forced end waits for a change
// under way to finish, so it is not undone behind its back.
class DesktopModeChange {
public:
    DesktopModeChange();
    ~DesktopModeChange();
    DesktopModeChange(const DesktopModeChange&) = delete;
    DesktopModeChange& operator=(const DesktopModeChange&) = delete;

private:
    bool locked_;
};

}  // namespace tessaloom::d3d9
