// Foreign windows: the preview's parent, a window of another process named by
// its X11 window id.  Our child window is an SDL window reparented into it; it
// follows the parent's size, and the parent's destruction (which takes our X
// window with it) is told to our window as a request to close: its native
// window is marked lost (nothing is drawn or presented into it any more) and
// WM_CLOSE is posted, so that the application ends what draws in the window
// (its devices) before the window itself goes.  X errors about vanished
// windows are expected then, so an X error handler records them instead of
// letting Xlib end the process.  Our own windows are watched the same way:
// one that another client destroys is closed the same way.
//
// Without an X server (SDL's offscreen driver) the test interface supplies
// stand-in foreign windows with the same life cycle.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "platform/win32/sdl_backend.h"
#include "platform/win32/test_hooks.h"

namespace tessaloom::win32 {
namespace {

struct FakeForeign {
    int width;
    int height;
    bool alive;
};
std::map<uintptr_t, FakeForeign> g_fakes;
uintptr_t g_nextFake = 0x1F000001u;

Display* g_display = nullptr;  // our own connection, for watching parents
bool g_displayTried = false;
std::set<unsigned long> g_badIds;  // ids an X request found missing
std::set<Window> g_watched;
std::set<Window> g_destroyedParents;
// Our own X windows, watched for their destruction by another client.
std::map<Window, HWND> g_ownWindows;
// Our windows whose native window the tests destroy from outside.
std::vector<HWND> g_fakeOwnLosses;

int RecordXError(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) {
        g_badIds.insert(e->resourceid);
        return 0;
    }
    char text[128] = {};
    XGetErrorText(e->display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "tessaloom: X error %s (request %d) on 0x%lx\n", text, e->request_code, e->resourceid);
    return 0;
}

bool UsingX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

Display* WatchDisplay() {
    if (g_displayTried) return g_display;
    if (!EnsureVideo() || !UsingX11()) return nullptr;
    g_displayTried = true;
    g_display = XOpenDisplay(nullptr);
    if (!g_display) std::fprintf(stderr, "tessaloom: cannot open the X display for the preview parent\n");
    // Process-wide, for SDL's connection too; installed after SDL's own.
    XSetErrorHandler(RecordXError);
    return g_display;
}

bool XWindowAlive(Window id, XWindowAttributes* attr) {
    Display* d = WatchDisplay();
    if (!d || id == 0) return false;
    if (g_destroyedParents.count(id)) return false;
    XWindowAttributes a;
    g_badIds.erase(id);
    Status ok = XGetWindowAttributes(d, id, &a);
    XSync(d, False);
    if (!ok || g_badIds.count(id)) return false;
    if (attr) *attr = a;
    return true;
}

Window XId(HWND h) { return static_cast<Window>(reinterpret_cast<uintptr_t>(h)); }

// The X window behind the record's SDL window, with SDL's connection; false
// without one (another video driver, a window already gone).
bool XWindowOf(const WindowRecord& w, Display** display, Window* window) {
    if (!w.sdl) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return true;
}

}  // namespace

bool IsFakeForeign(HWND foreign) { return g_fakes.count(reinterpret_cast<uintptr_t>(foreign)) != 0; }

bool ForeignWindowExists(HWND foreign) {
    if (!foreign) return false;
    auto it = g_fakes.find(reinterpret_cast<uintptr_t>(foreign));
    if (it != g_fakes.end()) return it->second.alive;
    if (reinterpret_cast<uintptr_t>(foreign) > 0x1FFFFFFFu) return false;  // not an X resource id
    return XWindowAlive(XId(foreign), nullptr);
}

bool ForeignClientSize(HWND foreign, int* width, int* height) {
    auto it = g_fakes.find(reinterpret_cast<uintptr_t>(foreign));
    if (it != g_fakes.end()) {
        if (!it->second.alive) return false;
        *width = it->second.width;
        *height = it->second.height;
        return true;
    }
    if (reinterpret_cast<uintptr_t>(foreign) > 0x1FFFFFFFu) return false;
    XWindowAttributes a;
    if (!XWindowAlive(XId(foreign), &a)) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

bool AdoptIntoForeign(WindowRecord& w) {
    if (IsFakeForeign(w.parent)) return true;
    Display* watch = WatchDisplay();
    if (!watch) {
        std::fprintf(stderr, "tessaloom: a child of a foreign window needs the X11 video driver\n");
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "tessaloom: no X11 window behind the SDL window: %s\n", SDL_GetError());
        return false;
    }
    Window parent = XId(w.parent);
    XSelectInput(watch, parent, StructureNotifyMask);
    XSync(watch, False);
    g_watched.insert(parent);
    XReparentWindow(info.info.x11.display, info.info.x11.window, parent, w.rect.left, w.rect.top);
    XSync(info.info.x11.display, False);
    if (g_badIds.count(parent)) {
        std::fprintf(stderr, "tessaloom: the parent window 0x%lx vanished\n", parent);
        return false;
    }
    return true;
}

void SyncNativeInput() {
    if (!UsingX11()) return;
    for (const auto& own : g_ownWindows) {
        WindowRecord* w = FindWindow(own.second);
        Display* d = nullptr;
        Window window = 0;
        if (w && XWindowOf(*w, &d, &window)) {
            XSync(d, False);
            return;
        }
    }
}

void WatchOwnNativeWindow(WindowRecord& w) {
    if (!UsingX11()) return;
    Display* watch = WatchDisplay();
    Display* sdlDisplay = nullptr;
    Window window = 0;
    if (!watch || !XWindowOf(w, &sdlDisplay, &window)) return;
    // The window exists on the server before our connection selects on it.
    XSync(sdlDisplay, False);
    XSelectInput(watch, window, StructureNotifyMask);
    XFlush(watch);
    g_ownWindows[window] = w.handle;
}

void ForgetOwnNativeWindow(WindowRecord& w) {
    for (auto it = g_ownWindows.begin(); it != g_ownWindows.end();)
        it = it->second == w.handle ? g_ownWindows.erase(it) : std::next(it);
}

namespace {

// The window's native window is gone: nothing may draw into it any more, and
// the window is asked to close (once).
void LoseNativeWindow(WindowRecord& w) {
    if (w.nativeLost) return;
    w.nativeLost = true;
    PostMessageW(w.handle, WM_CLOSE, 0, 0);
}

// Takes the destruction notices that have arrived (without waiting for more)
// and marks the windows they take away.  Sends and dispatches nothing.
void ReadDestroyNotices() {
    std::vector<HWND> destroyedOwn;
    destroyedOwn.swap(g_fakeOwnLosses);
    if (g_display) {
        while (XPending(g_display)) {
            XEvent e;
            XNextEvent(g_display, &e);
            if (e.type != DestroyNotify) continue;
            const Window gone = e.xdestroywindow.window;
            if (g_watched.count(gone)) g_destroyedParents.insert(gone);
            // One of our own windows, destroyed by another client (our own
            // destruction forgets the window before SDL destroys it).
            auto own = g_ownWindows.find(gone);
            if (own != g_ownWindows.end()) {
                destroyedOwn.push_back(own->second);
                g_ownWindows.erase(own);
            }
        }
    }
    for (HWND h : destroyedOwn)
        if (WindowRecord* w = FindWindow(h)) LoseNativeWindow(*w);
    for (HWND h : AllWindows()) {
        WindowRecord* w = FindWindow(h);
        if (!w || !w->foreignParent || w->nativeLost) continue;
        if (IsFakeForeign(w->parent) ? !ForeignWindowExists(w->parent) : g_destroyedParents.count(XId(w->parent)) != 0)
            LoseNativeWindow(*w);
    }
}

}  // namespace

bool NativeWindowGone(HWND window) {
    ReadDestroyNotices();
    const WindowRecord* w = FindWindow(window);
    return w && w->nativeLost;
}

void PollForeignWindows() {
    ReadDestroyNotices();
    for (HWND h : AllWindows()) {
        WindowRecord* w = FindWindow(h);
        if (!w || !w->foreignParent || w->nativeLost) continue;
        int width = 0, height = 0;
        bool alive;
        if (IsFakeForeign(w->parent)) {
            alive = ForeignClientSize(w->parent, &width, &height);
        } else {
            Window p = XId(w->parent);
            alive = !g_badIds.count(p) && ForeignClientSize(w->parent, &width, &height);
        }
        if (!alive) {
            LoseNativeWindow(*w);
            continue;
        }
        const SIZE bounded = BoundForeignChildSize(width, height);
        if (bounded.cx != w->rect.right - w->rect.left || bounded.cy != w->rect.bottom - w->rect.top)
            SetWindowPos(h, nullptr, 0, 0, bounded.cx, bounded.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

SIZE BoundForeignChildSize(int width, int height) {
    const int screenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN), screenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const int boundWidth = std::min(screenWidth > 0 ? screenWidth : kLargestForeignChild, kLargestForeignChild);
    const int boundHeight = std::min(screenHeight > 0 ? screenHeight : kLargestForeignChild, kLargestForeignChild);
    return SIZE{std::clamp(width, 0, boundWidth), std::clamp(height, 0, boundHeight)};
}

void FitFullScreenNative(WindowRecord& w) {
    if (!UsingX11() || w.nativeLost || (w.style & WS_CHILD)) return;
    Display* d = nullptr;
    Window window = 0;
    if (!XWindowOf(w, &d, &window)) return;
    const auto width = static_cast<unsigned>(std::max<LONG>(w.rect.right - w.rect.left, 1));
    const auto height = static_cast<unsigned>(std::max<LONG>(w.rect.bottom - w.rect.top, 1));
    XMoveResizeWindow(d, window, w.rect.left, w.rect.top, width, height);
    // The server has the new geometry before the next frame is drawn.
    XSync(d, False);
}

void WithdrawAtOnce(WindowRecord& w) {
    if (!w.sdl || w.nativeLost || !UsingX11()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* d = info.info.x11.display;
    if (w.style & WS_CHILD)
        XUnmapWindow(d, info.info.x11.window);
    else
        XWithdrawWindow(d, info.info.x11.window, DefaultScreen(d));
    XFlush(d);
}

void PrepareLostNativeDestroy(WindowRecord& w) {
    if (!w.sdl || IsFakeForeign(w.parent)) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // The wait is satisfied from the queue; when SDL does not wait, the event
    // names a window SDL no longer knows and is dropped.
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = UnmapNotify;
    e.xunmap.display = info.info.x11.display;
    e.xunmap.event = info.info.x11.window;
    e.xunmap.window = info.info.x11.window;
    XPutBackEvent(info.info.x11.display, &e);
}

ServerFocus QueryServerFocus(HWND* ours) {
    Display* d = WatchDisplay();
    if (!d) return ServerFocus::Unknown;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == PointerRoot) return ServerFocus::Unknown;
    if (focus == None) return ServerFocus::Elsewhere;
    // Our X windows, then the focus window and its ancestors up to the root:
    // the focus may sit on a child of one of ours.
    std::map<Window, HWND> mine;
    for (HWND h : AllWindows()) {
        WindowRecord* w = FindWindow(h);
        if (!w || !w->sdl || w->nativeLost) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w->sdl, &info) && info.subsystem == SDL_SYSWM_X11) mine[info.info.x11.window] = h;
    }
    Window at = focus;
    for (int depth = 0; depth < 16 && at != 0; ++depth) {
        auto it = mine.find(at);
        if (it != mine.end()) {
            if (ours) *ours = it->second;
            return ServerFocus::Ours;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        g_badIds.erase(at);
        if (!XQueryTree(d, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        at = parent;
    }
    return ServerFocus::Elsewhere;
}

void ResetForeign() {
    g_fakes.clear();
    g_fakeOwnLosses.clear();
    g_ownWindows.clear();
    g_destroyedParents.clear();
    g_badIds.clear();
}

}  // namespace tessaloom::win32

namespace tessaloom::test {

HWND CreateForeignWindow(int width, int height) {
    uintptr_t id = win32::g_nextFake++;
    win32::g_fakes[id] = win32::FakeForeign{width, height, true};
    return reinterpret_cast<HWND>(id);
}

void ResizeForeignWindow(HWND foreign, int width, int height) {
    auto it = win32::g_fakes.find(reinterpret_cast<uintptr_t>(foreign));
    if (it == win32::g_fakes.end()) return;
    it->second.width = width;
    it->second.height = height;
}

void DestroyForeignWindow(HWND foreign) {
    auto it = win32::g_fakes.find(reinterpret_cast<uintptr_t>(foreign));
    if (it != win32::g_fakes.end()) it->second.alive = false;
}

void DestroyNativeWindowFromOutside(HWND window) { win32::g_fakeOwnLosses.push_back(window); }

}  // namespace tessaloom::test
