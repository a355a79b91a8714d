// The Direct3D object and device: adapters, caps, creation, defaults, Reset,
// device loss, fault injection and reference counting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/d3d9/gl_context.h"
#include "platform/win32/window_bridge.h"
#include "tests/support/d3d_harness.h"

namespace {

using tessaloom::testing::D3DHarness;
using tessaloom::testing::Image;
using tessaloom::testing::Probe;
namespace fault = tessaloom::d3d9;

// Builds windowed, discard-swap parameters with every other field zeroed; a width and height of 0
// with D3DFMT_UNKNOWN asks the device to fill them in from the desktop, as
// CreateDeviceWritesBackPresentParameters checks.
D3DPRESENT_PARAMETERS Windowed(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = format;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    return p;
}

// Gives each test one fresh Direct3D object; TearDown then demands that the test released
// everything it made, so every test has to release its devices and resources itself.
class D3D9Object : public ::testing::Test {
protected:
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        // Asserting here stops the test body from ever running with a null object.
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        // Faults are cleared first so that a fault left armed by a test that stopped early cannot
        // reach the next test; the object's Release must then return 0 and LiveObjectCount must
        // read 0, which catches any device, resource or surface still held.
        fault::ClearFaults();
        EXPECT_EQ(d3d->Release(), 0u);
        EXPECT_EQ(fault::LiveObjectCount(), 0);
    }
    // The parameters come in by value, so CreateDevice writes back into this copy and never into
    // the caller's struct; when result is given it gets the HRESULT even on failure, and the
    // returned pointer is then null.
    IDirect3DDevice9* Create(D3DPRESENT_PARAMETERS p, HRESULT* result = nullptr) {
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
        if (result) *result = hr;
        return device;
    }
    IDirect3D9* d3d = nullptr;
};

// An SDK version the runtime does not accept yields a null pointer rather than an object.
TEST_F(D3D9Object, WrongSdkVersionGivesNoObject) { EXPECT_EQ(Direct3DCreate9(31), nullptr); }

TEST_F(D3D9Object, AdaptersAreSdlDisplays) {
    // There is one adapter per SDL video display, so adapter ordinals and SDL display indices line
    // up.
    ASSERT_EQ(d3d->GetAdapterCount(), static_cast<UINT>(SDL_GetNumVideoDisplays()));
    ASSERT_GE(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id{}, again{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
    EXPECT_GT(std::strlen(id.Driver), 0u);
    // The device identifier is stable from one Direct3D object to the next.
    IDirect3D9* other = Direct3DCreate9(D3D_SDK_VERSION);
    // A second object queried for adapter 0 must report the same GUID, and that GUID must not be
    // GUID_NULL.
    ASSERT_EQ(other->GetAdapterIdentifier(0, 0, &again), D3D_OK);
    EXPECT_TRUE(id.DeviceIdentifier == again.DeviceIdentifier);
    EXPECT_FALSE(id.DeviceIdentifier == GUID_NULL);
    other->Release();
    // An ordinal equal to the count is one past the last adapter, so it is refused.
    EXPECT_EQ(d3d->GetAdapterIdentifier(d3d->GetAdapterCount(), 0, &id), D3DERR_INVALIDCALL);
    // The monitor handle is the window stand-in's for the same display.
    EXPECT_EQ(d3d->GetAdapterMonitor(0), tessaloom::MonitorFromDisplayIndex(0));
    // The same out-of-range ordinal gives a null monitor handle instead of an error code.
    EXPECT_EQ(d3d->GetAdapterMonitor(d3d->GetAdapterCount()), nullptr);
}

// The adapter's description says what draws for the hardware device type:
// on a machine whose GL is Mesa's software rasteriser, that rasteriser.
TEST_F(D3D9Object, AdapterDescriptionNamesASoftwareRasteriser) {
    std::string renderer;
    // The GL query runs on its own thread with its own surfaceless context, which ends with the
    // lambda; only the renderer string leaves the thread, copied into a std::string.
    std::thread([&renderer] {
        std::string error;
        auto context = tessaloom::d3d9::CreateSurfacelessContext(&error);
        ASSERT_NE(context, nullptr) << error;
        // glGetString needs a current context, so the copy is made while the surfaceless context
        // is still alive.
        renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    }).join();
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    // SDL_GetDisplayName may return null, and building a std::string from null is undefined, so
    // the empty string is used instead.
    const std::string display = SDL_GetDisplayName(0) ? SDL_GetDisplayName(0) : "";
    // The match is by substring, so "llvmpipe (LLVM ...)" counts as llvmpipe; any other renderer
    // falls through to the generic "OpenGL 3.3 device" wording below.
    for (const char* software : {"llvmpipe", "softpipe"})
        if (renderer.find(software) != std::string::npos) {
            EXPECT_EQ(std::string(id.Description),
                      std::string("OpenGL 3.3 ") + software + " software rasteriser on display " + display)
                << "renderer " << renderer;
            return;
        }
    EXPECT_EQ(std::string(id.Description), "OpenGL 3.3 device on display " + display) << "renderer " << renderer;
}

// The table fixes how DescribeRenderer trims: a "/PCIe/SSE2" tail and a parenthesised detail list
// are dropped ("Mesa Intel(R) UHD Graphics 620 (KBL GT2)" keeps only the chip name), software
// rasterisers get " software rasteriser" added, and an empty string becomes "Graphics adapter".
TEST(RendererNames, ChipWithoutDriverDetailsAndSoftwareRasterisersSaySo) {
    const std::pair<const char*, const char*> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe software rasteriser"},
        {"softpipe", "softpipe software rasteriser"},
        {"Mesa DRI swrast", "Mesa DRI swrast software rasteriser"},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA GeForce RTX 3060"},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49, 6.1.0)", "AMD Radeon RX 6600"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Mesa Intel(R) UHD Graphics 620"},
        {"", "Graphics adapter"},
    };
    // The GL string is streamed on failure so that the failing row shows.
    for (const auto& [gl, name] : cases) EXPECT_EQ(tessaloom::d3d9::DescribeRenderer(gl), name) << gl;
}

TEST_F(D3D9Object, ModesAndDesktop) {
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_GT(desktop.Width, 0u);
    EXPECT_GT(desktop.Height, 0u);
    // The desktop is always reported in X8R8G8B8, the one display format this test enumerates.
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_GE(count, 1u);
    bool desktopListed = false;
    // Walks every listed mode; the desktop's width and height must be among them whatever the
    // entry's refresh rate.
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
        EXPECT_EQ(m.Format, D3DFMT_X8R8G8B8);
        desktopListed |= m.Width == desktop.Width && m.Height == desktop.Height;
    }
    EXPECT_TRUE(desktopListed);
    D3DDISPLAYMODE m{};
    // Index count is one past the last mode, so it is refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);  // not a display format
}

TEST_F(D3D9Object, DeviceTypeAndFormatChecks) {
    struct TypeCase {
        D3DDEVTYPE type;
        D3DFORMAT adapter, back;
        BOOL windowed;
        HRESULT expected;
    };
    // Rows: a full-screen back buffer on an X8R8G8B8 display may be X8R8G8B8 or A8R8G8B8, R5G6B5
    // passes only when windowed, an A8R8G8B8 adapter format is refused, and REF fails whatever the
    // formats.
    const TypeCase types[] = {
        {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE, D3D_OK},
        {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE, D3D_OK},
        {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE, D3DERR_NOTAVAILABLE},
        {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, TRUE, D3D_OK},
        {D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FALSE, D3DERR_NOTAVAILABLE},  // not a display format
        // The software device (Mesa's software rasteriser) takes what the hardware one does.
        {D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE, D3D_OK},
        {D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE, D3DERR_NOTAVAILABLE},
        {D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE, D3D_OK},
        {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE, D3DERR_NOTAVAILABLE},  // no reference rasteriser
    };
    // Each field is printed on failure, because the enums print as bare numbers and only the four
    // together identify a row.
    for (const auto& c : types)
        EXPECT_EQ(d3d->CheckDeviceType(0, c.type, c.adapter, c.back, c.windowed), c.expected)
            << c.type << " " << c.adapter << " " << c.back << " " << c.windowed;

    struct FormatCase {
        DWORD usage;
        D3DRESOURCETYPE rtype;
        D3DFORMAT format;
        HRESULT expected;
    };
    // A8 can be sampled but not rendered to, only D16 and D24S8 are offered among these depth
    // formats, and palettised P8 is refused.
    const FormatCase formats[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_V16U16, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
    };
    // Every format row is checked against the HAL device on an X8R8G8B8 display.
    for (const auto& c : formats)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.rtype, c.format), c.expected)
            << c.format;
    // The same depth formats that CheckDeviceFormat accepts and refuses must match or fail against
    // an X8R8G8B8 render target.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D15S1),
              D3DERR_NOTAVAILABLE);
}

TEST_F(D3D9Object, CapsSayWhatIsImplemented) {
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    // Hardware rasterisation only where the GL renderer is not one of Mesa's
    // software rasterisers (the tests run on llvmpipe).
    EXPECT_EQ((caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0, !tessaloom::d3d9::RendererIsSoftware());
    EXPECT_TRUE(tessaloom::d3d9::RendererIsSoftware()) << "the tests expect Mesa's software rasteriser";
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_SELECTARG1);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);  // the host's device acceptance needs it
    // Not implemented, so not claimed.
    EXPECT_FALSE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    EXPECT_FALSE(caps.TextureOpCaps & D3DTEXOPCAPS_PREMODULATE);
    // Only one simultaneous render target is claimed.
    EXPECT_EQ(caps.NumSimultaneousRTs, 1u);
    // The software device: the same pipeline without the hardware, so
    // software vertex processing only (the host then says "SW (sw vp)").
    D3DCAPS9 sw{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &sw), D3D_OK);
    EXPECT_EQ(sw.DeviceType, D3DDEVTYPE_SW);
    EXPECT_EQ(sw.AdapterOrdinal, 0u);
    EXPECT_FALSE(sw.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_FALSE(sw.DevCaps & D3DDEVCAPS_PUREDEVICE);
    EXPECT_FALSE(sw.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
    // The software device differs from HAL only in the DevCaps bits checked above; its texture-op
    // caps are identical.
    EXPECT_EQ(sw.TextureOpCaps, caps.TextureOpCaps);
    EXPECT_TRUE(sw.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
    // REF is refused, yet caps.DeviceType is still written as REF, so the struct names the type
    // that was asked about.
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
}

TEST_F(D3D9Object, CreateDeviceWritesBackPresentParameters) {
    // Zero sizes, an unknown format and a back-buffer count of 0 all ask the device to pick its
    // own values.
    D3DPRESENT_PARAMETERS p = Windowed(0, 0, D3DFMT_UNKNOWN);
    p.BackBufferCount = 0;
    // Create takes a copy, so p stays as it was; the chosen values are read from the device's back
    // buffer instead.
    IDirect3DDevice9* device = Create(p);
    ASSERT_NE(device, nullptr);
    // The asked-for parameters are not touched through the copy; check the device's.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    D3DDISPLAYMODE desktop{};
    d3d->GetAdapterDisplayMode(0, &desktop);
    EXPECT_EQ(desc.Width, desktop.Width);  // offscreen: the desktop's size
    EXPECT_EQ(desc.Height, desktop.Height);
    EXPECT_EQ(desc.Format, desktop.Format);
    back->Release();
    EXPECT_EQ(device->Release(), 0u);

    // Here q's address goes straight to CreateDevice, so the write-back is visible: width, height
    // and format become the desktop's, and a count of 0 comes back as 1.
    D3DPRESENT_PARAMETERS q = Windowed(0, 0, D3DFMT_UNKNOWN);
    IDirect3DDevice9* second = nullptr;
    // HAL is accepted with software vertex processing as well as with hardware.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &q, &second), D3D_OK);
    EXPECT_EQ(q.BackBufferWidth, desktop.Width);
    EXPECT_EQ(q.BackBufferHeight, desktop.Height);
    EXPECT_EQ(q.BackBufferFormat, desktop.Format);
    EXPECT_EQ(q.BackBufferCount, 1u);
    second->Release();
}

TEST_F(D3D9Object, CreateDeviceRefusals) {
    D3DDISPLAYMODE desktop{};
    d3d->GetAdapterDisplayMode(0, &desktop);
    D3DPRESENT_PARAMETERS full = Windowed(desktop.Width, desktop.Height);
    // Full screen needs a size the adapter lists; the desktop mode is listed, as ModesAndDesktop
    // checks, so this creation succeeds.
    full.Windowed = FALSE;
    IDirect3DDevice9* device = Create(full);
    ASSERT_NE(device, nullptr) << "full screen in the desktop mode";
    device->Release();
    HRESULT hr = S_OK;
    // A width of 123 with the desktop height matches no listed mode, so creation gives no device
    // and D3DERR_INVALIDCALL.
    full.BackBufferWidth = 123;
    EXPECT_EQ(Create(full, &hr), nullptr);
    EXPECT_EQ(hr, D3DERR_INVALIDCALL) << "a mode the adapter does not list";
    D3DPRESENT_PARAMETERS p = Windowed(64, 64);
    IDirect3DDevice9* out = nullptr;
    // The SW device is refused here because hardware vertex processing was asked for, not because
    // of its parameters, which are 64x64 windowed.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_SW, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &out),
              D3DERR_INVALIDCALL) << "the software device has no hardware vertex processing";
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &out),
              D3DERR_NOTAVAILABLE);
    // Flags of 0 name neither hardware nor software vertex processing, so they are refused.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(d3d->GetAdapterCount(), D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &p, &out),
              D3DERR_INVALIDCALL);
    // out must still be null after every one of these refusals.
    EXPECT_EQ(out, nullptr);
}

TEST_F(D3D9Object, FaultInjectionFailsCreateDeviceForOneMode) {
    // This fault matches only an 800x600 back buffer, fails it with the given HRESULT, and fires
    // once.
    fault::FailCreateDevice({.width = 800, .height = 600, .result = D3DERR_OUTOFVIDEOMEMORY, .times = 1});
    HRESULT hr = S_OK;
    IDirect3DDevice9* device = Create(Windowed(640, 480), &hr);
    ASSERT_NE(device, nullptr) << "another mode is not affected";
    device->Release();
    EXPECT_EQ(Create(Windowed(800, 600), &hr), nullptr);
    EXPECT_EQ(hr, D3DERR_OUTOFVIDEOMEMORY);
    device = Create(Windowed(800, 600), &hr);
    EXPECT_NE(device, nullptr) << "the fault fired once";
    if (device) device->Release();
    // A fault naming only the adapter and type matches any size; the test expects it to fail a
    // 32x32 request with D3DERR_NOTAVAILABLE, although no result was given.
    fault::FailCreateDevice({.adapter = 0, .type = D3DDEVTYPE_HAL});
    EXPECT_EQ(Create(Windowed(32, 32), &hr), nullptr);
    EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
    // Clearing disarms the fault, so the same request then succeeds.
    fault::ClearFaults();
    device = Create(Windowed(32, 32));
    ASSERT_NE(device, nullptr);
    device->Release();
}

TEST(D3D9Device, DefaultStateAtCreation) {
    // The 8x8 harness sets the back-buffer size that the viewport check below expects.
    D3DHarness h(8, 8);
    ASSERT_TRUE(h.ok());
    IDirect3DDevice9* d = h.device;
    struct RsCase {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const RsCase rs[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE}, {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_LIGHTING, TRUE},       {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_TEXTUREFACTOR, 0xffffffff}, {D3DRS_COLORWRITEENABLE, 0xf}, {D3DRS_AMBIENT, 0},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARENABLE, FALSE},
    };
    for (const auto& c : rs) {
        // v starts with a value no row expects, so a getter that writes nothing cannot pass.
        DWORD v = 0xdeadbeef;
        EXPECT_EQ(d->GetRenderState(c.state, &v), D3D_OK);
        EXPECT_EQ(v, c.value) << "render state " << c.state;
    }
    // All eight stages are checked: stage 0 modulates colour and selects alpha from argument 1,
    // the rest are disabled, each stage's texture-coordinate index is its own number, and sampling
    // wraps with point filtering and no mipmaps.
    for (DWORD s = 0; s < 8; ++s) {
        DWORD v = 0;
        d->GetTextureStageState(s, D3DTSS_COLOROP, &v);
        EXPECT_EQ(v, s == 0 ? static_cast<DWORD>(D3DTOP_MODULATE) : static_cast<DWORD>(D3DTOP_DISABLE)) << s;
        d->GetTextureStageState(s, D3DTSS_ALPHAOP, &v);
        EXPECT_EQ(v, s == 0 ? static_cast<DWORD>(D3DTOP_SELECTARG1) : static_cast<DWORD>(D3DTOP_DISABLE)) << s;
        d->GetTextureStageState(s, D3DTSS_COLORARG1, &v);
        EXPECT_EQ(v, D3DTA_TEXTURE);
        d->GetTextureStageState(s, D3DTSS_COLORARG2, &v);
        EXPECT_EQ(v, D3DTA_CURRENT);
        d->GetTextureStageState(s, D3DTSS_TEXCOORDINDEX, &v);
        EXPECT_EQ(v, s);
        d->GetSamplerState(s, D3DSAMP_ADDRESSU, &v);
        EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
        d->GetSamplerState(s, D3DSAMP_MINFILTER, &v);
        EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_POINT));
        d->GetSamplerState(s, D3DSAMP_MIPFILTER, &v);
        EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_NONE));
    }
    D3DVIEWPORT9 vp{};
    d->GetViewport(&vp);
    // By default the viewport covers the whole 8-wide back buffer with Z up to 1.
    EXPECT_EQ(vp.Width, 8u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    // A non-null value here shows that the getter writes null when no depth surface exists.
    IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(1);
    EXPECT_EQ(d->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
}

// Reset is refused while a default-pool render target lives and accepted
// once it is released; managed textures survive it with their contents,
// and device state is back at its defaults.
TEST(D3D9Device, ResetNeedsDefaultPoolReleased) {
    D3DHarness h(16, 16);
    ASSERT_TRUE(h.ok());
    IDirect3DDevice9* d = h.device;
    // A 1x1 managed texture filled with one constant colour by MakeTexture's callback.
    IDirect3DTexture9* managed = h.MakeTexture(1, 1, [](UINT, UINT) { return 0xff00ff00u; });
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    // Binding the render target does not by itself block Reset, as the successful Reset below
    // shows.
    d->SetTexture(0, target);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DPRESENT_PARAMETERS p = h.params;
    p.BackBufferWidth = 24;
    // The wider back buffer asked for is 24x16; Reset is refused while the application still holds
    // the default-pool target.
    EXPECT_EQ(d->Reset(&p), D3DERR_INVALIDCALL);
    // A surface of the texture held alone keeps it alive as well.
    IDirect3DSurface9* level = nullptr;
    // GetSurfaceLevel adds a reference that the surface shares with its texture, so releasing the
    // texture pointer still leaves the object held by the application.
    target->GetSurfaceLevel(0, &level);
    target->Release();
    EXPECT_EQ(d->Reset(&p), D3DERR_INVALIDCALL);
    level->Release();
    // Only the device's binding still holds the target: that does not count.
    EXPECT_EQ(d->Reset(&p), D3D_OK);
    DWORD cull = 0;
    d->GetRenderState(D3DRS_CULLMODE, &cull);
    // CULLMODE was set to NONE before the Reset and must read CCW again after it.
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    // The non-null value shows that GetTexture writes null: Reset cleared the binding.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    d->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    D3DVIEWPORT9 vp{};
    d->GetViewport(&vp);
    // The viewport follows the new 24-wide back buffer.
    EXPECT_EQ(vp.Width, 24u);

    // The managed texture still draws its green.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetTexture(0, managed);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The quad spans -0.5 to 23.5 and -0.5 to 15.5; with D3D9's half-pixel offset this covers
    // exactly the 24x16 pixels, with texture coordinates 0 to 1.
    tessaloom::testing::VertexRhwColorTex v[4] = {{-0.5f, 15.5f, 0, 1, 0xffffffff, 0, 1}, {-0.5f, -0.5f, 0, 1, 0xffffffff, 0, 0},
                                                  {23.5f, 15.5f, 0, 1, 0xffffffff, 1, 1}, {23.5f, -0.5f, 0, 1, 0xffffffff, 1, 0}};
    d->BeginScene();
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
    d->EndScene();
    Image img = h.ReadBackBuffer();
    EXPECT_EQ(img.width, 24u);
    // Pixel (20, 8) lies beyond the old width of 16, so this checks both the new size and the
    // managed texture's kept contents.
    EXPECT_TRUE(Probe(img, 20, 8, 0xff00ff00));
    // Unbinding first lets the Release below free the texture; a binding would keep it alive, as
    // ReferenceCounting shows.
    d->SetTexture(0, nullptr);
    managed->Release();
}

// A lost device answers lost, then not-reset; draws do nothing meanwhile;
// Reset brings it back.
TEST(D3D9Device, LostDeviceAndRecovery) {
    D3DHarness h(8, 8);
    ASSERT_TRUE(h.ok());
    IDirect3DDevice9* d = h.device;
    // This colour must survive the loss: the check after the lost-time Clear looks for it.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff0000ff, 1.0f, 0);
    EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
    // With 2, the expectations below say two TestCooperativeLevel calls answer lost before later
    // calls answer not-reset; Present and Reset in between also answer lost.
    fault::LoseDevice(d, 2);
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = h.params;
    EXPECT_EQ(d->Reset(&p), D3DERR_DEVICELOST) << "cannot reset while still lost";
    // While lost, Clear returns D3D_OK but draws nothing.
    EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000, 1.0f, 0), D3D_OK);  // succeeds, does nothing
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // The back buffer still holds the first Clear's colour, so the Clear made while lost wrote
    // nothing.
    EXPECT_TRUE(Probe(h.ReadBackBuffer(), 2, 2, 0xff0000ff));
    // Once the device reports not-reset, Reset succeeds and the device is usable again.
    EXPECT_EQ(d->Reset(&p), D3D_OK);
    EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Losing with no lost checks goes straight to not-reset.
    fault::LoseDevice(d, 0);
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(d->Reset(&p), D3D_OK);
}

// TESSALOOM_LOSE_DEVICE_EVERY loses a device on a timer, read when the
// device is made; a value that is not a positive number of seconds is ignored.
TEST(D3D9Device, TimedLossesFromTheEnvironment) {
    struct Case {
        const char* value;
        bool loses;
    };
    // Only "0.001" is a positive number of seconds; zero, a negative value, a word and an empty
    // string must leave the device alone.
    for (const Case c : {Case{"0.001", true}, Case{"0", false}, Case{"-2", false}, Case{"soon", false}, Case{"", false}}) {
        SCOPED_TRACE(c.value);
        // The last argument of 1 makes each case overwrite the previous value.
        ASSERT_EQ(setenv("TESSALOOM_LOSE_DEVICE_EVERY", c.value, 1), 0);
        D3DHarness h(8, 8);
        // The variable is unset right after the device is made and before any ASSERT can end the
        // test, so no later device inherits it.
        unsetenv("TESSALOOM_LOSE_DEVICE_EVERY");
        ASSERT_TRUE(h.ok());
        IDirect3DDevice9* d = h.device;
        // 5 ms is well past the 1 ms period, so a timer that was set has fired by now.
        SDL_Delay(5);
        if (!c.loses) {
            EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
            continue;
        }
        // The loss reads as lost and then not-reset, the same path as in LostDeviceAndRecovery.
        EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
        EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        D3DPRESENT_PARAMETERS p = h.params;
        EXPECT_EQ(d->Reset(&p), D3D_OK);
        // The timer goes on after a reset: the device is lost again.
        SDL_Delay(5);
        EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
    }
}

TEST(D3D9Device, ResourceCreationFaults) {
    D3DHarness h(8, 8);
    ASSERT_TRUE(h.ok());
    IDirect3DDevice9* d = h.device;
    // Arms one failed texture creation.
    fault::FailResourceCreation(D3DRTYPE_TEXTURE, 1);
    // The non-null value shows that a failed CreateTexture writes null to its output.
    IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(tex, nullptr);
    // Other types are not affected, and the fault fired once.
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(d->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // With type 0 the next index-buffer creation fails too, so this fault is not bound to one
    // type; it was armed for two firings, and ClearFaults drops the one left.
    fault::FailResourceCreation(static_cast<D3DRESOURCETYPE>(0), 2);
    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_EQ(d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    fault::ClearFaults();
    EXPECT_EQ(d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ib->Release();
    vb->Release();
    tex->Release();
}

// Reference counts as Direct3D keeps them: resources hold their device,
// surfaces share their texture's count, bindings keep objects alive without
// counting as the application's.
TEST(D3D9Device, ReferenceCounting) {
    // The count is taken before the harness exists, so the final check covers exactly what this
    // scope leaves behind.
    const int before = fault::LiveObjectCount();
    {
        D3DHarness h(8, 8);
        ASSERT_TRUE(h.ok());
        IDirect3DDevice9* d = h.device;
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(d->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
        EXPECT_EQ(tex->GetLevelCount(), 3u);  // 4, 2, 1
        // LiveResourceCount counts d's resources, and the texture is the only one.
        EXPECT_EQ(fault::LiveResourceCount(d), 1);
        EXPECT_EQ(d->AddRef(), 3u);  // the application's, the texture's, this one
        d->Release();
        IDirect3DSurface9* level = nullptr;
        // Level 1 of a 4x4 texture is 2x2, which the desc check below confirms.
        tex->GetSurfaceLevel(1, &level);
        EXPECT_EQ(tex->AddRef(), 3u);  // texture, its surface, this one
        tex->Release();
        D3DSURFACE_DESC desc{};
        level->GetDesc(&desc);
        EXPECT_EQ(desc.Width, 2u);
        level->Release();
        d->SetTexture(0, tex);
        const int alive = fault::LiveObjectCount();
        // The application's count reaches 0 here while the object stays alive.
        EXPECT_EQ(tex->Release(), 0u);
        EXPECT_EQ(fault::LiveObjectCount(), alive) << "the binding keeps the texture";
        // The resource count already drops to 0, so it follows application references, not
        // bindings.
        EXPECT_EQ(fault::LiveResourceCount(d), 0);
        d->SetTexture(0, nullptr);
        // Unbinding frees exactly one object, the texture.
        EXPECT_EQ(fault::LiveObjectCount(), alive - 1);
    }
    // Leaving the scope destroys the harness and its device, and the live count returns to where
    // it started.
    EXPECT_EQ(fault::LiveObjectCount(), before);
}

TEST(D3D9Device, LockAndCallValidation) {
    D3DHarness h(8, 8);
    ASSERT_TRUE(h.ok());
    IDirect3DDevice9* d = h.device;
    IDirect3DVertexBuffer9* vb = nullptr;
    // 60 bytes at 20 bytes per XYZRHW|DIFFUSE vertex hold three vertices, which is one triangle.
    ASSERT_EQ(d->CreateVertexBuffer(60, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* p = nullptr;
    // Offset 40 plus size 40 reaches byte 80, past the 60-byte end; the refused lock leaves p
    // null.
    EXPECT_EQ(vb->Lock(40, 40, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(vb->Lock(40, 0, &p, 0), D3D_OK);  // size 0: to the end
    // A second Lock while the first is still held is refused.
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    vb->Unlock();
    D3DVERTEXBUFFER_DESC vdesc{};
    vb->GetDesc(&vdesc);
    EXPECT_EQ(vdesc.Size, 60u);
    EXPECT_EQ(vdesc.FVF, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // The stride of 20 matches the FVF's vertex size, 16 bytes of position plus 4 of colour.
    d->SetStreamSource(0, vb, 0, 20);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "outside a scene";
    d->BeginScene();
    EXPECT_EQ(d->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Starting at vertex 1, one triangle needs vertices 1 to 3, which is 80 bytes of a 60-byte
    // buffer.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL) << "past the buffer's end";
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL) << "inside a scene";
    d->EndScene();
    d->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();

    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    // A default-pool render target cannot be locked.
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    target->Release();
    IDirect3DTexture9* rt = nullptr;
    // Render-target usage is accepted only in the default pool, so a managed one is refused.
    EXPECT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &rt, nullptr),
              D3DERR_INVALIDCALL);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    RECT r{2, 2, 4, 4};
    ASSERT_EQ(tex->LockRect(0, &locked, &r, 0), D3D_OK);
    // 8 texels of 2 bytes each give a pitch of 16 bytes, even for a 2x2 sub-rectangle.
    EXPECT_EQ(locked.Pitch, 16);
    tex->UnlockRect(0);
    // A right edge of 9 lies past the texture's width of 8.
    RECT outside{0, 0, 9, 4};
    EXPECT_EQ(tex->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    tex->Release();
}

// Two devices at once, each on its own context: drawing on one does not
// reach the other, and their objects are their own.
TEST(D3D9Device, TwoDevicesAtOnce) {
    // Each harness makes its own device, which is the separation under test.
    D3DHarness a(8, 8), b(8, 8);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    IDirect3DTexture9* ta = a.MakeTexture(1, 1, [](UINT, UINT) { return 0xffff0000u; });
    IDirect3DTexture9* tb = b.MakeTexture(1, 1, [](UINT, UINT) { return 0xff00ff00u; });
    // Both devices get the same setup, except that each binds the texture made on it.
    for (D3DHarness* h : {&a, &b}) {
        IDirect3DDevice9* d = h->device;
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetTexture(0, h == &a ? ta : tb);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    }
    // The quad covers the full 8x8 target, using the same half-pixel layout as the Reset test.
    tessaloom::testing::VertexRhwColorTex v[4] = {{-0.5f, 7.5f, 0, 1, 0xffffffff, 0, 1}, {-0.5f, -0.5f, 0, 1, 0xffffffff, 0, 0},
                                                  {7.5f, 7.5f, 0, 1, 0xffffffff, 1, 1}, {7.5f, -0.5f, 0, 1, 0xffffffff, 1, 0}};
    for (D3DHarness* h : {&a, &b}) {
        h->device->BeginScene();
        h->device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        h->device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
        h->device->EndScene();
    }
    // Each back buffer holds its own texture's colour, so nothing drawn on one device reached the
    // other.
    EXPECT_TRUE(Probe(a.ReadBackBuffer(), 4, 4, 0xffff0000));
    EXPECT_TRUE(Probe(b.ReadBackBuffer(), 4, 4, 0xff00ff00));
    // Both bindings are cleared first so that the Releases below free the textures.
    a.device->SetTexture(0, nullptr);
    b.device->SetTexture(0, nullptr);
    ta->Release();
    tb->Release();
}

}  // namespace

namespace {

// The implicit surfaces survive Reset: a reference the application kept
// still names a live surface, with the new size.
TEST(D3D9Device, ImplicitSurfacesOutliveReset) {
    // The fourth argument gives this harness a depth surface; the GetDepthStencilSurface call
    // below depends on it.
    D3DHarness h(8, 8, D3DFMT_X8R8G8B8, true);
    ASSERT_TRUE(h.ok());
    IDirect3DDevice9* d = h.device;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* depth = nullptr;
    // The test holds both implicit surfaces across the Reset.
    d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_EQ(d->GetDepthStencilSurface(&depth), D3D_OK);
    D3DPRESENT_PARAMETERS p = h.params;
    p.BackBufferWidth = 12;
    // The Reset widens the back buffer to 12 and drops the automatic depth surface.
    p.EnableAutoDepthStencil = FALSE;
    ASSERT_EQ(d->Reset(&p), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // The pointer taken before the Reset now reports the new width.
    EXPECT_EQ(desc.Width, 12u);
    depth->GetDesc(&desc);
    // The held depth surface stays alive with its D24S8 format, even though the device no longer
    // has one.
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    IDirect3DSurface9* none = nullptr;
    EXPECT_EQ(d->GetDepthStencilSurface(&none), D3DERR_NOTFOUND) << "no automatic depth surface now";
    // z starts at 1 so that a write of D3DZB_FALSE shows; without an automatic depth surface,
    // ZENABLE reads false after the Reset.
    DWORD z = 1;
    d->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_FALSE));
    // The test drops its own references last, once the device no longer uses either surface.
    depth->Release();
    back->Release();
}

}  // namespace
