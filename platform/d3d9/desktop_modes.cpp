// The desktop's modes on a connection of the stand-in's own: SDL's
// connection belongs to the saver thread, and a forced end runs on the
// console's thread while the saver thread may be anywhere.
#include "platform/d3d9/desktop_modes.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/win32/forced_end.h"

namespace tessaloom::d3d9 {

RestoreSizes PlanRestoreSizes(int nowWidth, int nowHeight, int recordedWidth, int recordedHeight,
                              const std::vector<ScreenArea>& crtcsAfter) {
    int needWidth = 0, needHeight = 0;
    for (const ScreenArea& a : crtcsAfter) {
        if (a.width <= 0 || a.height <= 0) continue;
        needWidth = std::max(needWidth, a.x + a.width);
        needHeight = std::max(needHeight, a.y + a.height);
    }
    RestoreSizes sizes{};
    sizes.finalWidth = std::max(recordedWidth, needWidth);
    sizes.finalHeight = std::max(recordedHeight, needHeight);
    sizes.grownWidth = std::max(nowWidth, sizes.finalWidth);
    sizes.grownHeight = std::max(nowHeight, sizes.finalHeight);
    return sizes;
}

namespace {

constexpr int kMaxCrtcs = 16;
constexpr int kMaxOutputs = 8;

struct SavedCrtc {
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    RROutput outputs[kMaxOutputs];
    int outputCount;
};

bool SameConfig(const SavedCrtc& a, const SavedCrtc& b) {
    return a.mode == b.mode && a.x == b.x && a.y == b.y && a.rotation == b.rotation;
}

std::timed_mutex g_change;
std::atomic<std::thread::id> g_changeOwner{};  // the thread holding g_change
bool g_tried = false;                          // saver thread only
Display* g_display = nullptr;                  // written before g_saved is published
SavedCrtc g_crtcs[kMaxCrtcs];
int g_crtcCount = 0;
int g_screenWidth = 0, g_screenHeight = 0, g_screenMmWidth = 0, g_screenMmHeight = 0;
std::atomic<bool> g_saved{false};
// The recorded CRTCs a change of the device's own has changed: only these
// are set back, so a monitor the user switched on meanwhile stays on.
std::atomic<bool> g_changed[kMaxCrtcs];
// The CRTCs before the change under way (under g_change).
SavedCrtc g_before[kMaxCrtcs];
int g_beforeCount = 0;

// Every CRTC's configuration now, in resources' order.
int ReadCrtcs(Display* d, XRRScreenResources* resources, SavedCrtc* out) {
    int count = 0;
    for (int i = 0; i < resources->ncrtc && count < kMaxCrtcs; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(d, resources, resources->crtcs[i]);
        if (!info) continue;
        SavedCrtc& saved = out[count++];
        saved.crtc = resources->crtcs[i];
        saved.mode = info->mode;
        saved.x = info->x;
        saved.y = info->y;
        saved.rotation = info->rotation;
        saved.outputCount = 0;
        for (int o = 0; o < info->noutput && o < kMaxOutputs; ++o) saved.outputs[saved.outputCount++] = info->outputs[o];
        XRRFreeCrtcInfo(info);
    }
    return count;
}

int ReadCrtcs(Display* d, SavedCrtc* out) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (!resources) return 0;
    const int count = ReadCrtcs(d, resources, out);
    XRRFreeScreenResources(resources);
    return count;
}

// The root window's size as the server has it now (Xlib's DisplayWidth
// follows RandR only through events this connection does not read).
bool ScreenSize(Display* d, int* width, int* height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth)) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

ScreenArea AreaOf(XRRScreenResources* resources, const SavedCrtc& c) {
    if (c.mode == None) return ScreenArea{0, 0, 0, 0};
    for (int m = 0; m < resources->nmode; ++m) {
        const XRRModeInfo& mode = resources->modes[m];
        if (mode.id != c.mode) continue;
        int w = static_cast<int>(mode.width), h = static_cast<int>(mode.height);
        if (c.rotation & (RR_Rotate_90 | RR_Rotate_270)) std::swap(w, h);
        return ScreenArea{c.x, c.y, w, h};
    }
    return ScreenArea{0, 0, 0, 0};
}

void SetScreenSize(Display* d, int width, int height) {
    const int mmWidth = g_screenWidth > 0 ? g_screenMmWidth * width / g_screenWidth : g_screenMmWidth;
    const int mmHeight = g_screenHeight > 0 ? g_screenMmHeight * height / g_screenHeight : g_screenMmHeight;
    XRRSetScreenSize(d, DefaultRootWindow(d), width, height, std::max(mmWidth, 1), std::max(mmHeight, 1));
}

// Gives back, on `d`, the recorded configuration of each CRTC a change of
// ours changed, as the orderly path does: the screen grows to hold them,
// they are set, and it shrinks to the recorded size.
void RestoreOn(Display* d) {
    // A configuration changed by another client between the read and the
    // set is refused as stale; read again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
        if (!resources) return;
        SavedCrtc now[kMaxCrtcs];
        const int nowCount = ReadCrtcs(d, resources, now);
        std::vector<ScreenArea> after;
        std::vector<const SavedCrtc*> toSet;
        for (int i = 0; i < nowCount; ++i) {
            const SavedCrtc* target = &now[i];
            for (int r = 0; r < g_crtcCount; ++r)
                if (g_crtcs[r].crtc == now[i].crtc && g_changed[r].load() && !SameConfig(g_crtcs[r], now[i])) {
                    target = &g_crtcs[r];
                    toSet.push_back(target);
                }
            after.push_back(AreaOf(resources, *target));
        }
        int nowWidth = 0, nowHeight = 0;
        if (!ScreenSize(d, &nowWidth, &nowHeight)) {
            XRRFreeScreenResources(resources);
            return;
        }
        const RestoreSizes sizes = PlanRestoreSizes(nowWidth, nowHeight, g_screenWidth, g_screenHeight, after);
        if (toSet.empty() && nowWidth == sizes.finalWidth && nowHeight == sizes.finalHeight) {
            XRRFreeScreenResources(resources);
            return;
        }
        XGrabServer(d);
        if (sizes.grownWidth != nowWidth || sizes.grownHeight != nowHeight)
            SetScreenSize(d, sizes.grownWidth, sizes.grownHeight);
        bool stale = false;
        for (const SavedCrtc* c : toSet) {
            RROutput outputs[kMaxOutputs];
            std::memcpy(outputs, c->outputs, sizeof outputs);
            const Status status = XRRSetCrtcConfig(d, resources, c->crtc, CurrentTime, c->x, c->y, c->mode, c->rotation,
                                                   c->outputCount ? outputs : nullptr, c->outputCount);
            stale |= status == RRSetConfigInvalidConfigTime;
        }
        if (sizes.finalWidth != sizes.grownWidth || sizes.finalHeight != sizes.grownHeight)
            SetScreenSize(d, sizes.finalWidth, sizes.finalHeight);
        XUngrabServer(d);
        XRRFreeScreenResources(resources);
        XSync(d, False);
        if (!stale) return;
    }
}

// The forced-end routine.  A change under way on the saver thread finishes
// first, and none starts after it (the lock is kept until the process
// ends); one that hangs is not waited for, and then a connection of its own
// is used, as the recorded one may be in use.
void RestoreRecordedModes() {
    const bool ownsChange = g_changeOwner.load() == std::this_thread::get_id();
    const bool locked = !ownsChange && g_change.try_lock_for(std::chrono::seconds(1));
    if (!g_saved.load(std::memory_order_acquire)) return;
    if (locked) {
        RestoreOn(g_display);
        return;
    }
    if (Display* fresh = XOpenDisplay(nullptr)) {
        RestoreOn(fresh);
        XCloseDisplay(fresh);
    }
}

// The connection to the X server is broken (another client killed it, as
// xkill does, or the server went): Xlib ends the process once this returns,
// so the desktop gets its modes back first, on a connection of its own.
int OnBrokenConnection(Display* display) {
    static std::atomic<bool> once{false};
    if (!once.exchange(true) && g_saved.load(std::memory_order_acquire)) {
        // Kept until the process ends, as in a forced end.
        if (g_changeOwner.load() != std::this_thread::get_id()) (void)g_change.try_lock_for(std::chrono::seconds(1));
        if (Display* fresh = XOpenDisplay(nullptr)) {
            RestoreOn(fresh);
            XCloseDisplay(fresh);
        }
    }
    std::fprintf(stderr, "tessaloom: the connection to the X server %s was broken; the saver ends\n",
                 display ? DisplayString(display) : "");
    std::fflush(nullptr);
    _exit(1);
}

// The screen's size and the CRTCs' configuration now.  False when there is
// no X11 display or no RandR on it (nothing of ours to give back then).
bool Record() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return false;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(g_display, &eventBase, &errorBase) ||
        !ScreenSize(g_display, &g_screenWidth, &g_screenHeight)) {
        XCloseDisplay(g_display);
        g_display = nullptr;
        return false;
    }
    g_screenMmWidth = DisplayWidthMM(g_display, DefaultScreen(g_display));
    g_screenMmHeight = DisplayHeightMM(g_display, DefaultScreen(g_display));
    g_crtcCount = ReadCrtcs(g_display, g_crtcs);
    if (g_crtcCount == 0) {
        XCloseDisplay(g_display);
        g_display = nullptr;
        return false;
    }
    return true;
}

// TESSALOOM_D3D9_HOLD_DESKTOP_MODE_MS=<ms>: the orderly way back to the
// desktop's mode waits that long first, so that a check can tell a forced
// end's own restore from it.
int HoldBackMs() {
    const char* value = std::getenv("TESSALOOM_D3D9_HOLD_DESKTOP_MODE_MS");
    if (!value || !*value) return 0;
    const int ms = std::atoi(value);
    return ms > 0 && ms <= 60000 ? ms : 0;
}

}  // namespace

DesktopModeChange::DesktopModeChange(Direction direction) : locked_(false), noting_(false) {
    // Within a change of this thread's own (SDL's part of it): the outer one
    // holds the lock and notes the CRTCs.
    if (g_changeOwner.load() == std::this_thread::get_id()) return;
    if (direction == kBackToDesktop) {
        if (!g_saved.load(std::memory_order_acquire)) return;
        static const int holdMs = HoldBackMs();
        if (holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    }
    locked_ = g_change.try_lock_for(std::chrono::seconds(5));
    if (locked_) g_changeOwner.store(std::this_thread::get_id());
    if (direction == kIntoOwnMode && !g_tried) {
        g_tried = true;
        if (Record()) {
            g_saved.store(true, std::memory_order_release);
            tessaloom::AddForcedEndRoutine(RestoreRecordedModes);
            XSetIOErrorHandler(OnBrokenConnection);
        }
    }
    // The CRTCs before, to see which this change changes.
    if (locked_ && g_saved.load()) {
        g_beforeCount = ReadCrtcs(g_display, g_before);
        noting_ = true;
    }
}

DesktopModeChange::~DesktopModeChange() {
    if (noting_) {
        SavedCrtc after[kMaxCrtcs];
        const int count = ReadCrtcs(g_display, after);
        for (int i = 0; i < count; ++i)
            for (int b = 0; b < g_beforeCount; ++b)
                if (g_before[b].crtc == after[i].crtc && !SameConfig(g_before[b], after[i]))
                    for (int r = 0; r < g_crtcCount; ++r)
                        if (g_crtcs[r].crtc == after[i].crtc) g_changed[r].store(true);
    }
    if (locked_) {
        g_changeOwner.store(std::thread::id());
        g_change.unlock();
    }
}

}  // namespace tessaloom::d3d9
