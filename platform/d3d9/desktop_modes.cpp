// The desktop's modes on a connection of the stand-in's own: SDL's
// connection belongs to the saver thread, and a forced end runs on the
// console's thread while the saver thread may be anywhere.
#include "platform/d3d9/desktop_modes.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/win32/forced_end.h"

namespace tessaloom::d3d9 {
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

std::timed_mutex g_change;
bool g_tried = false;           // saver thread only
Display* g_display = nullptr;   // written before g_saved is published
SavedCrtc g_crtcs[kMaxCrtcs];
int g_crtcCount = 0;
std::atomic<bool> g_saved{false};

// The CRTCs' configuration now.  False when there is no X11 display or no
// RandR on it (nothing of ours to give back then).
bool Record() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return false;
    int eventBase = 0, errorBase = 0;
    XRRScreenResources* resources = XRRQueryExtension(g_display, &eventBase, &errorBase)
                                        ? XRRGetScreenResourcesCurrent(g_display, DefaultRootWindow(g_display))
                                        : nullptr;
    if (!resources) {
        XCloseDisplay(g_display);
        g_display = nullptr;
        return false;
    }
    g_crtcCount = 0;
    for (int i = 0; i < resources->ncrtc && g_crtcCount < kMaxCrtcs; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(g_display, resources, resources->crtcs[i]);
        if (!info) continue;
        SavedCrtc& saved = g_crtcs[g_crtcCount++];
        saved.crtc = resources->crtcs[i];
        saved.mode = info->mode;
        saved.x = info->x;
        saved.y = info->y;
        saved.rotation = info->rotation;
        saved.outputCount = 0;
        for (int o = 0; o < info->noutput && o < kMaxOutputs; ++o) saved.outputs[saved.outputCount++] = info->outputs[o];
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    return true;
}

// The forced-end routine: every CRTC that is not as it was is set back.
void RestoreRecordedModes() {
    if (!g_saved.load(std::memory_order_acquire)) return;
    // A change under way finishes first; one that hangs is not waited for.
    std::unique_lock<std::timed_mutex> lock(g_change, std::defer_lock);
    const bool locked = lock.try_lock_for(std::chrono::seconds(1));
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(g_display, DefaultRootWindow(g_display));
    if (!resources) return;
    for (int i = 0; i < g_crtcCount; ++i) {
        const SavedCrtc& saved = g_crtcs[i];
        XRRCrtcInfo* now = XRRGetCrtcInfo(g_display, resources, saved.crtc);
        if (!now) continue;
        const bool same = now->mode == saved.mode && now->x == saved.x && now->y == saved.y &&
                          now->rotation == saved.rotation;
        XRRFreeCrtcInfo(now);
        if (same) continue;
        RROutput outputs[kMaxOutputs];
        std::memcpy(outputs, saved.outputs, sizeof outputs);
        XRRSetCrtcConfig(g_display, resources, saved.crtc, CurrentTime, saved.x, saved.y, saved.mode,
                         saved.rotation, saved.outputCount ? outputs : nullptr, saved.outputCount);
    }
    XRRFreeScreenResources(resources);
    XSync(g_display, False);
    (void)locked;
}

}  // namespace

DesktopModeChange::DesktopModeChange() {
    locked_ = g_change.try_lock_for(std::chrono::seconds(5));
    if (g_tried) return;
    g_tried = true;
    if (!Record()) return;
    g_saved.store(true, std::memory_order_release);
    tessaloom::AddForcedEndRoutine(RestoreRecordedModes);
}

DesktopModeChange::~DesktopModeChange() {
    if (locked_) g_change.unlock();
}

}  // namespace tessaloom::d3d9
