// IDirect3D9: adapters are SDL displays, display modes are what SDL lists.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/crt/fnv1a.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/d3d9/objects.h"
#include "platform/win32/window_bridge.h"

namespace tessaloom::d3d9 {
namespace {

// Named SDL formats map directly and the rest go by bit depth. For example, 24-bit RGB24 or 32-bit
// RGB888 (24 or more bits) become X8R8G8B8, and an unlisted 16-bit format such as BGR565 becomes
// R5G6B5. Anything below 16 bits becomes UNKNOWN.
D3DFORMAT FormatFromSdl(Uint32 format) {
    switch (format) {
        case SDL_PIXELFORMAT_RGB565: return D3DFMT_R5G6B5;
        case SDL_PIXELFORMAT_RGB555: return D3DFMT_X1R5G5B5;
        case SDL_PIXELFORMAT_ARGB2101010: return D3DFMT_A2R10G10B10;
        case SDL_PIXELFORMAT_UNKNOWN: return D3DFMT_UNKNOWN;
        default: return SDL_BITSPERPIXEL(format) >= 24 ? D3DFMT_X8R8G8B8 : SDL_BITSPERPIXEL(format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_UNKNOWN;
    }
}

// These are the four formats other than UNKNOWN that FormatFromSdl can return. Init uses this to
// drop modes, so every listed mode has one of them.
bool IsDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A2R10G10B10;
}

// Back-buffer formats a display format can present in full screen.
bool FullscreenPair(D3DFORMAT display, D3DFORMAT back) {
    // A2R10G10B10 falls to the default branch, so a 10-bit display accepts no full-screen back
    // buffer even though it counts as a display format.
    switch (display) {
        case D3DFMT_X8R8G8B8: return back == D3DFMT_X8R8G8B8 || back == D3DFMT_A8R8G8B8;
        case D3DFMT_R5G6B5: return back == D3DFMT_R5G6B5;
        case D3DFMT_X1R5G5B5: return back == D3DFMT_X1R5G5B5 || back == D3DFMT_A1R5G5B5;
        default: return false;
    }
}

// The windowed back-buffer check ignores the display format, so any of these five formats is
// accepted on any display.
bool WindowedBackBuffer(D3DFORMAT back) {
    return back == D3DFMT_A8R8G8B8 || back == D3DFMT_X8R8G8B8 || back == D3DFMT_R5G6B5 ||
           back == D3DFMT_X1R5G5B5 || back == D3DFMT_A1R5G5B5;
}

// The device types offered: the hardware device (GL through the window
// system's driver) and, when Mesa's software rasteriser is there, the
// software device (the same pipeline on it, for a machine whose GPU driver
// misbehaves).  The reference rasteriser is not offered.
bool Offered(D3DDEVTYPE type) {
    // Only the hardware device type is always offered; the software one depends on the renderer
    // probe.
    if (type == D3DDEVTYPE_HAL) return true;
    return type == D3DDEVTYPE_SW && SoftwareRendererAvailable();
}

D3DDISPLAYMODE ModeFromSdl(const SDL_DisplayMode& m) {
    // Ints are cast straight to UINT; an SDL refresh rate of 0 (unspecified) passes through as 0.
    return {static_cast<UINT>(m.w), static_cast<UINT>(m.h), static_cast<UINT>(m.refresh_rate), FormatFromSdl(m.format)};
}

}  // namespace

// Logs the reason and hands back the same result, so a caller can report and return in one
// statement.
HRESULT Fail(HRESULT result, const char* what) {
    std::fprintf(stderr, "tessaloom d3d9: %s\n", what);
    return result;
}

// Paired with the -1 in the destructor, so the count changes by one on construction and by one on
// destruction.
Direct3D::Direct3D() { CountObject(1); }

Direct3D::~Direct3D() { CountObject(-1); }

// Fills adapters_ with one entry per SDL display whose desktop mode can be read. A display that
// fails that read is skipped, so an adapter index can differ from its SDL display index;
// adapter.display keeps the latter.
bool Direct3D::Init() {
    // SDL video is started once and kept for the process: stopping it
    // unloads the GL driver SDL loaded, while this stand-in's contexts (and
    // exit-time checks) still reach into it.
    static bool started = false;
    // The flag is set only on success, so a failed start is retried on the next Init call.
    if (!started) started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started) {
        std::fprintf(stderr, "tessaloom d3d9: SDL video did not start: %s\n", SDL_GetError());
        return false;
    }
    // If SDL returns a negative count, the loop never runs and Init still returns true with no
    // adapters.
    const int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d) {
        Adapter adapter;
        adapter.display = d;
        const char* name = SDL_GetDisplayName(d);
        adapter.name = name ? name : "display";
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(d, &desktop) != 0) continue;
        adapter.desktop = ModeFromSdl(desktop);
        // An unknown desktop format is forced to X8R8G8B8. This lets the desktop pass
        // IsDisplayFormat when it is used as the fallback mode or a format fallback.
        if (adapter.desktop.Format == D3DFMT_UNKNOWN) adapter.desktop.Format = D3DFMT_X8R8G8B8;
        const int count = SDL_GetNumDisplayModes(d);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m{};
            // Modes that SDL fails to return, or that have a zero or negative size, are skipped.
            // Duplicates that SDL lists are kept in its order.
            if (SDL_GetDisplayMode(d, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
            D3DDISPLAYMODE mode = ModeFromSdl(m);
            // A mode whose format maps to UNKNOWN, such as an 8-bit one, is left out of the list.
            if (!IsDisplayFormat(mode.Format)) continue;
            adapter.modes.push_back(mode);
        }
        // Some video drivers (offscreen) list no real mode: the desktop is one.
        if (adapter.modes.empty()) adapter.modes.push_back(adapter.desktop);
        // A stable identifier: the display's name and index hashed.
        const uint64_t h = Fnv1a().Add(adapter.name).AddWord(static_cast<uint64_t>(d)).Value();
        // The low 32 bits of the hash go to Data1.
        adapter.identifier.Data1 = static_cast<DWORD>(h);
        // Bits 32 to 47 go to Data2.
        adapter.identifier.Data2 = static_cast<WORD>(h >> 32);
        // Bits 48 to 59 go to Data3 with its top four bits fixed by the OR. Bits 60 to 63 of the
        // hash are not used.
        adapter.identifier.Data3 = static_cast<WORD>(0x4000 | ((h >> 48) & 0x0fff));
        const uint8_t tail[8] = {0x9a, 0x3d, 0x7e, 0x10, 0x00, 0x00, 0x00, static_cast<uint8_t>(d)};
        // Data4 is a fixed byte run whose last byte is the SDL display index, so two displays with
        // the same name still get different identifiers.
        std::memcpy(adapter.identifier.Data4, tail, 8);
        adapters_.push_back(adapter);
    }
    return true;
}

// The flags argument is ignored.
HRESULT Direct3D::GetAdapterIdentifier(UINT index, DWORD, D3DADAPTER_IDENTIFIER9* id) {
    const Adapter* adapter = FindAdapter(index);
    if (!adapter || !id) return D3DERR_INVALIDCALL;
    // Zero-filling first leaves every field not written below at zero.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "tessaloom_d3d9 (OpenGL 3.3)");
    // What draws for the hardware device type: on a machine without a GPU
    // driver, Mesa's software rasteriser, and the description says so.
    if (RendererIsSoftware())
        std::snprintf(id->Description, sizeof(id->Description), "OpenGL 3.3 %s on display %s", RendererName().c_str(),
                      adapter->name.c_str());
    else
        std::snprintf(id->Description, sizeof(id->Description), "OpenGL 3.3 device on display %s",
                      adapter->name.c_str());
    // The number is the SDL display index plus one, so display 0 becomes DISPLAY1.
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY%d", adapter->display + 1);
    id->DriverVersion.QuadPart = 0x0001000000000000ll;
    // This is the hash-derived GUID built in Init, which is the same for the same display name and
    // index.
    id->DeviceIdentifier = adapter->identifier;
    id->WHQLLevel = 0;
    return D3D_OK;
}

// Counts modes whose format matches exactly. EnumAdapterModes walks the same list with the same
// filter, so indices 0 to count-1 are valid there.
UINT Direct3D::GetAdapterModeCount(UINT index, D3DFORMAT format) {
    const Adapter* adapter = FindAdapter(index);
    if (!adapter) return 0;
    UINT n = 0;
    for (const auto& m : adapter->modes) n += m.Format == format;
    return n;
}

HRESULT Direct3D::EnumAdapterModes(UINT index, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    const Adapter* adapter = FindAdapter(index);
    if (!adapter || !out) return D3DERR_INVALIDCALL;
    for (const auto& m : adapter->modes) {
        if (m.Format != format) continue;
        // Post-decrement counts matches down. For mode 1, the first match turns 1 into 0 and is
        // skipped, and the second match returns. An index past the last match returns INVALIDCALL
        // and leaves out untouched.
        if (mode-- == 0) {
            *out = m;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT index, D3DDISPLAYMODE* mode) {
    const Adapter* adapter = FindAdapter(index);
    if (!adapter || !mode) return D3DERR_INVALIDCALL;
    SDL_DisplayMode current{};
    // The live SDL mode is preferred. If the query fails or reports zero width, the desktop mode
    // cached at Init is returned instead.
    if (SDL_GetCurrentDisplayMode(adapter->display, &current) == 0 && current.w > 0) {
        *mode = ModeFromSdl(current);
        // A live format outside the four display formats is replaced by the desktop format,
        // keeping the resolution and rate.
        if (!IsDisplayFormat(mode->Format)) mode->Format = adapter->desktop.Format;
    } else {
        *mode = adapter->desktop;
    }
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backFormat,
                                  BOOL windowed) {
    const Adapter* adapter = FindAdapter(index);
    if (!adapter) return D3DERR_INVALIDCALL;
    if (!Offered(type)) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    if (windowed) {
        // In windowed mode, UNKNOWN means the display's own format. For example, X8R8G8B8 with
        // UNKNOWN is checked as X8R8G8B8 and passes.
        if (backFormat == D3DFMT_UNKNOWN) backFormat = adapterFormat;
        return WindowedBackBuffer(backFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Full screen needs at least one listed mode in that format before the pairing is checked.
    if (GetAdapterModeCount(index, adapterFormat) == 0) return D3DERR_NOTAVAILABLE;
    return FullscreenPair(adapterFormat, backFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceFormat(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE rtype, D3DFORMAT format) {
    if (!FindAdapter(index)) return D3DERR_INVALIDCALL;
    if (!Offered(type) || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Buffers are settled before the format table is searched, since their formats are not looked
    // up there.
    if (rtype == D3DRTYPE_VERTEXBUFFER) return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (rtype == D3DRTYPE_INDEXBUFFER)
        return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    const FormatInfo* info = FindFormat(format);
    if (!info) return D3DERR_NOTAVAILABLE;
    if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
    // Depth-stencil is tested before render-target, so a usage with both bits is judged only as
    // depth-stencil. Other usage bits play no part.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return info->depthBits > 0 && rtype == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET) return info->renderTarget ? D3D_OK : D3DERR_NOTAVAILABLE;
    return info->texture ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT index, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* quality) {
    if (!FindAdapter(index)) return D3DERR_INVALIDCALL;
    // Only D3DMULTISAMPLE_NONE is accepted, and it reports a single quality level.
    if (!Offered(type) || multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (quality) *quality = 1;
    return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
    if (!FindAdapter(index)) return D3DERR_INVALIDCALL;
    if (!Offered(type) || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const FormatInfo* rt = FindFormat(renderTargetFormat);
    const FormatInfo* depth = FindFormat(depthFormat);
    // Each format is checked on its own; the two are not compared with each other.
    if (!rt || !rt->renderTarget || !depth || depth->depthBits == 0) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT index, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (!FindAdapter(index) || !caps) return D3DERR_INVALIDCALL;
    // For a type not offered, caps are zeroed except the type and ordinal, and NOTAVAILABLE is
    // still returned.
    if (!Offered(type)) {
        std::memset(caps, 0, sizeof(*caps));
        caps->DeviceType = type;
        caps->AdapterOrdinal = index;
        return D3DERR_NOTAVAILABLE;
    }
    FillCaps(index, type, caps);
    return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT index) {
    const Adapter* adapter = FindAdapter(index);
    // The monitor is looked up by SDL display index, not by adapter index.
    return adapter ? MonitorFromDisplayIndex(adapter->display) : nullptr;
}

HRESULT Direct3D::CreateDevice(UINT index, D3DDEVTYPE type, HWND focus, DWORD behavior,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
    // Clearing out first means every later failure leaves the caller with null.
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!params || !FindAdapter(index)) return D3DERR_INVALIDCALL;
    if (!Offered(type)) return D3DERR_NOTAVAILABLE;
    const DWORD vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                 D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one flag must be set. For example, HARDWARE|MIXED matches none of the three single
    // values and is rejected, as is no flag at all.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return Fail(D3DERR_INVALIDCALL, "CreateDevice needs exactly one vertex-processing flag");
    if (type == D3DDEVTYPE_SW && vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        return Fail(D3DERR_INVALIDCALL, "the software device has no hardware vertex processing");
    HRESULT injected = S_OK;
    // The injected fault is checked after argument validation and before any device exists, so
    // nothing has to be torn down.
    if (TakeCreateDeviceFault(index, type, params->BackBufferWidth, params->BackBufferHeight, &injected)) {
        std::fprintf(stderr, "tessaloom d3d9: CreateDevice failed by fault injection (0x%08x)\n",
                     static_cast<uint32_t>(injected));
        return injected;
    }
    auto* device = new Device(this, index, type, focus, behavior);
    HRESULT hr = device->Init(params);
    if (FAILED(hr)) {
        // A device that fails Init is released rather than returned.
        device->Release();
        return hr;
    }
    *out = device;
    return D3D_OK;
}

}  // namespace tessaloom::d3d9

IDirect3D9* Direct3DCreate9(UINT version) {
    // Any other SDK version gets null without touching SDL.
    if (version != D3D_SDK_VERSION) {
        std::fprintf(stderr, "tessaloom d3d9: Direct3DCreate9 asked for SDK version %u, not %u\n", version,
                     D3D_SDK_VERSION);
        return nullptr;
    }
    // Faults are armed before Init, so they are in place before any CreateDevice call.
    tessaloom::d3d9::ArmFaultsFromEnvironment();
    auto* d3d = new tessaloom::d3d9::Direct3D();
    if (!d3d->Init()) {
        d3d->Release();
        return nullptr;
    }
    return d3d;
}
