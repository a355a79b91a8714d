// The saver loop: messages first, then one frame per idle pass after a 30 ms
// sleep; drawing every render unit with lost-device recovery; releasing the
// devices; the frame-rate texts.
#include "host/frame_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/devices.h"
#include "host/saver_framework.h"
#include "platform/win32/kernel.h"
#include "platform/win32/strings.h"
#include "platform/win32/work_check.h"

namespace {

// The question long loads ask between their steps: has the saver been told
// to end meanwhile?
bool EndRequestedWhileBuilding() { return g_saver && g_saver->PollEndWhileBuilding(); }

// Frame-rate state: frames since the last rate update and its time.
uint32_t g_frameCount = 0;
// Held in absolute timer seconds; StartFrameTimer sets it to 0, so the first rate update happens
// on the first frame.
double g_lastRateUpdate = 0.0;

}  // namespace

namespace tessaloom::host {
namespace {

// The default clock reads the kernel's high-resolution frequency and counter, with the millisecond
// clock as fallback.
const FrameClock kKernelClock = {QueryPerformanceFrequency, QueryPerformanceCounter, timeGetTime};

// The frequency is queried once per clock; usesCounter then chooses between counter ticks and the
// millisecond clock for every later reading.
struct FrameTimer {
    bool initialized = false;
    bool usesCounter = false;
    int64_t frequency = 0;
    int64_t startCounter = 0;
    double startSeconds = 0.0;
};

const FrameClock* g_clock = &kKernelClock;
// Holds a copy of the caller's table, so the caller need not keep its own alive.
FrameClock g_customClock{};
FrameTimer g_timer;

// The counter is used only when the frequency query succeeds and reports a positive rate;
// otherwise the timer falls back to milliseconds.
void EnsureFrequency() {
    if (g_timer.initialized) return;
    g_timer.initialized = true;
    LARGE_INTEGER f{};
    g_timer.usesCounter = g_clock->frequency(&f) && f.QuadPart > 0;
    g_timer.frequency = g_timer.usesCounter ? f.QuadPart : 0;
}

int64_t Counter() {
    LARGE_INTEGER c{};
    g_clock->counter(&c);
    return c.QuadPart;
}

// Converts milliseconds to seconds; 1500 ms reads as 1.5.
double MillisecondSeconds() { return static_cast<double>(g_clock->milliseconds()) * 0.001; }

}  // namespace

// A null clock restores the kernel clock; in both cases the timer is cleared, so the frequency is
// queried again and StartFrameTimer must set a new start.
void SetFrameClock(const FrameClock* clock) {
    if (clock) {
        g_customClock = *clock;
        g_clock = &g_customClock;
    } else {
        g_clock = &kKernelClock;
    }
    g_timer = FrameTimer{};
}

void StartFrameTimer() {
    EnsureFrequency();
    if (g_timer.usesCounter)
        g_timer.startCounter = Counter();
    else
        g_timer.startSeconds = MillisecondSeconds();
    // Restarting the timer also restarts the frame-rate count.
    g_frameCount = 0;
    g_lastRateUpdate = 0.0;
}

double FrameTimerTime() {
    EnsureFrequency();
    if (g_timer.usesCounter)
        return static_cast<double>(Counter() - g_timer.startCounter) / static_cast<double>(g_timer.frequency);
    return MillisecondSeconds() - g_timer.startSeconds;
}

double FrameTimerAbsoluteTime() {
    EnsureFrequency();
    // Seconds since the clock's own origin, not since the start; UpdateFpsText compares these
    // readings.
    if (g_timer.usesCounter) return static_cast<double>(Counter()) / static_cast<double>(g_timer.frequency);
    return MillisecondSeconds();
}

}  // namespace tessaloom::host

namespace {

// The suffix starts with a space so it can be appended directly to the rate text; other formats
// add nothing.
const char* DepthStencilName(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16: return " (D16)";
        case D3DFMT_D15S1: return " (D15S1)";
        case D3DFMT_D24X8: return " (D24X8)";
        case D3DFMT_D24S8: return " (D24S8)";
        case D3DFMT_D24X4S4: return " (D24X4S4)";
        case D3DFMT_D32: return " (D32)";
        default: return "";
    }
}

}  // namespace

HRESULT CSaverFramework::RunSaverLoop() {
    tessaloom::host::StartFrameTimer();
    if (!errorMode) {
        // A scene that fails to initialise ends the run with its error before the loop starts.
        HRESULT hr = InitScene();
        if (FAILED(hr)) return hr;
        buildingWindowsOrUnits = true;
        // The scene documents load inside: a key, a click or a signal during
        // the load ends it between its steps, not after the last one.
        const tessaloom::WorkCheck previous = tessaloom::SetWorkCheck(EndRequestedWhileBuilding);
        Initialize3D();
        tessaloom::SetWorkCheck(previous);
        buildingWindowsOrUnits = false;
    } else {
        // Start-up failed: the windows opened without devices.
        if (runMode == FullScreen) DropOwnMouseMoves();
        StartCountingMouseMoves();
    }
    if (runMode == FullScreen) SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    // Called after the building flag is cleared, so an end that arrived during the load is acted
    // on before the first message.
    RunPendingEnd();
    MSG msg{};
    // Pending messages are always drained before any frame, and each idle pass sleeps 30 ms first,
    // so frames come at most about 33 times a second.
    while (msg.message != WM_QUIT) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            Sleep(30);
            if (errorMode)
                AnimateErrorBox();
            else
                Render3D();
        }
    }
    return 0;
}

HRESULT CSaverFramework::Render3D() {
    // The earlier flag is saved so a frame drawn while building is already under way neither
    // clears that flag nor runs the pending end itself.
    const bool wasBuilding = buildingWindowsOrUnits;
    buildingWindowsOrUnits = true;
    const tessaloom::WorkCheck previous = tessaloom::SetWorkCheck(EndRequestedWhileBuilding);
    DrawFrame();
    tessaloom::SetWorkCheck(previous);
    buildingWindowsOrUnits = wasBuilding;
    if (!wasBuilding) RunPendingEnd();
    return 0;
}

void CSaverFramework::DrawFrame() {
    appTime = tessaloom::host::FrameTimerTime();
    CallSceneHook("FrameMove", [this] { return FrameMove(); });  // its result is not checked
    UpdateFpsText();
    // Each unit is made current before its hooks run, so the scene code works on that unit's
    // device.
    for (uint32_t i = 0; i < renderUnitCount; ++i) {
        RenderUnitRecord& unit = renderUnits[i];
        SelectRenderUnit(i);
        if (!unit.device) continue;
        const HRESULT level = unit.device->TestCooperativeLevel();
        // A lost device abandons the whole frame, including Present for every unit; the next idle
        // pass tries again.
        if (level == D3DERR_DEVICELOST) return;
        // A device ready to reset loses its resources once, refreshes the desktop mode when
        // windowed, resets, and then restores them.
        if (level == D3DERR_DEVICENOTRESET) {
            if (unit.objectsRestored) {
                CallSceneHook("LoseDeviceResources", [this] { return LoseDeviceResources(); });
                unit.objectsRestored = 0;
            }
            if (!unit.device) break;  // the hook ended the saver
            if (windowed && direct3D && unit.adapterIndex >= 0 && unit.adapterIndex < kMaxAdapters && adapters[unit.adapterIndex])
                direct3D->GetAdapterDisplayMode(static_cast<UINT>(unit.adapterIndex),
                                                &adapters[unit.adapterIndex]->desktopMode);
            // A failed reset or restore switches to error mode, so later units skip Render and the
            // loop draws the error box instead.
            if (FAILED(unit.device->Reset(&unit.presentParams))) {
                errorMode = 1;
            } else if (FAILED(CallSceneHook("RestoreDeviceResources", [this] { return RestoreDeviceResources(); }))) {
                errorMode = 1;
            } else {
                unit.objectsRestored = 1;
            }
        }
        if (errorMode) continue;
        CallSceneHook("Render", [this] { return Render(); });
    }
    // A frame whose building was given up (the saver is ending) is not shown.
    if (endPending) return;
    // Present runs in a second pass, so no unit is shown until every unit has rendered.
    for (uint32_t i = 0; i < renderUnitCount; ++i) {
        SelectRenderUnit(i);
        if (renderUnits[i].device) renderUnits[i].device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

void CSaverFramework::SelectRenderUnit(uint32_t i) {
    RenderUnitRecord& unit = renderUnits[i];
    currentDevice = unit.device;
    // lstrcpynW truncates each unit's text to the size of the framework's buffer.
    lstrcpynW(deviceStatsText, unit.deviceText, static_cast<int>(sizeof deviceStatsText / sizeof deviceStatsText[0]));
    lstrcpynW(frameStatsText, unit.rateText, static_cast<int>(sizeof frameStatsText / sizeof frameStatsText[0]));
    OnRenderUnitSelected(static_cast<int>(i));
}

// Each unit's resources are lost, then destroyed, then its device released; the flags are cleared
// so a second call runs no hook twice.
void CSaverFramework::Cleanup3D() {
    for (uint32_t i = 0; i < renderUnitCount; ++i) {
        RenderUnitRecord& unit = renderUnits[i];
        SelectRenderUnit(i);
        if (unit.objectsRestored) {
            CallSceneHook("LoseDeviceResources", [this] { return LoseDeviceResources(); });
            unit.objectsRestored = 0;
        }
        if (unit.objectsCreated) {
            CallSceneHook("DestroyDeviceResources", [this] { return DestroyDeviceResources(); });
            unit.objectsCreated = 0;
        }
        if (unit.device) unit.device->Release();
        unit.device = nullptr;
        currentDevice = nullptr;
    }
    renderUnitCount = 0;
    currentDevice = nullptr;
    if (direct3D) direct3D->Release();
    direct3D = nullptr;
}

void CSaverFramework::UpdateFpsText() {
    ++g_frameCount;
    const double t = tessaloom::host::FrameTimerAbsoluteTime();
    // The rate is recomputed only once more than a second has passed; for example, 40 frames over
    // 1.25 s give 32 fps.
    if (t - g_lastRateUpdate <= 1.0) return;
    framesPerSecond = static_cast<float>(g_frameCount / (t - g_lastRateUpdate));
    g_frameCount = 0;
    g_lastRateUpdate = t;
    for (uint32_t i = 0; i < renderUnitCount; ++i) {
        RenderUnitRecord& unit = renderUnits[i];
        const int32_t a = unit.adapterIndex;
        if (a < 0 || a >= kMaxAdapters || !adapters[a] || !direct3D) continue;
        D3DDISPLAYMODE mode{};
        direct3D->GetAdapterDisplayMode(static_cast<UINT>(a), &mode);
        char text[80];
        std::snprintf(text, sizeof text, "%.02f fps (%dx%dx%d)", static_cast<double>(framesPerSecond),
                      static_cast<int>(mode.Width), static_cast<int>(mode.Height),
                      mode.Format == D3DFMT_X8R8G8B8 ? 32 : 16);
        if (useDepthBuffer) {
            const AdapterRecord& adapter = *adapters[a];
            const DeviceRecord& device = adapter.devices[adapter.currentDevice];
            // The depth-stencil suffix is added only when the current mode index is within the
            // device's mode count.
            if (device.currentMode < device.modeCount) {
                const size_t n = std::strlen(text);
                std::snprintf(text + n, sizeof text - n, "%s", DepthStencilName(device.modes[device.currentMode].depthStencilFormat));
            }
        }
        const size_t capacity = sizeof unit.rateText / sizeof unit.rateText[0];
        size_t k = 0;
        // Each byte is widened to one character, and the text is cut so the terminator always
        // fits.
        for (; text[k] && k + 1 < capacity; ++k) unit.rateText[k] = static_cast<WCHAR>(static_cast<unsigned char>(text[k]));
        unit.rateText[k] = 0;
    }
    // The texts are drawn nowhere; TESSALOOM_FRAME_STATS=1 prints them.
    static const bool print = [] {
        const DWORD needed = GetEnvironmentVariableW(u"TESSALOOM_FRAME_STATS", nullptr, 0);
        // The reported size includes the terminator, so 1 means the variable is set but empty.
        if (needed <= 1) return false;  // not set, or empty
        std::u16string v(needed, u'\0');
        // Any value that does not start with '0' turns printing on.
        return GetEnvironmentVariableW(u"TESSALOOM_FRAME_STATS", v.data(), needed) > 0 && v[0] != u'0';
    }();
    if (print) {
        for (uint32_t i = 0; i < renderUnitCount; ++i)
            std::fprintf(stderr, "tessaloom: unit %u: %s, %s\n", i,
                         tessaloom::Utf16ToUtf8(renderUnits[i].deviceText).c_str(),
                         tessaloom::Utf16ToUtf8(renderUnits[i].rateText).c_str());
    }
}
