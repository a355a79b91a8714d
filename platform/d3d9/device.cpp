// IDirect3DDevice9 over OpenGL 3.3 core.
//
// Direct3D conventions kept here: render targets hold row 0 at the top (a
// render target's GL framebuffer stores D3D row 0 at GL row 0, so the picture
// is upside down in GL terms; a back buffer in a texture is flipped once at
// Present, a back buffer in the window's framebuffer is drawn upright, row 0
// at the top, with the flip folded into the clip origin, the viewport, the
// scissor and the clear rectangles); clockwise triangles in screen space
// are front faces; D3DCOLOR is bytes B, G, R, A; SetRenderTarget resets the
// viewport; Clear honours the viewport; device state starts at the
// documented defaults and Reset restores them.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/desktop_modes.h"
#include "platform/d3d9/gl_enums.h"
#include "platform/d3d9/objects.h"
#include "platform/win32/window_bridge.h"

namespace tessaloom::d3d9 {
namespace {

// A level of a render-target texture gets its GL images before GL touches it.
void EnsureStorage(Surface* surface) {
    // Acts only on texture-level surfaces: null, render targets, depth surfaces and offscreen
    // surfaces pass through untouched. Call it before a surface's GL texture is attached to a
    // framebuffer, read or blitted.
    if (surface && surface->kind() == Surface::Kind::TextureLevel) surface->container()->EnsureStorage();
}

}  // namespace

// --------------------------------------------------------------- Device --

Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior)
    : d3d_(d3d), adapter_(adapter), type_(type), focus_(focus), behavior_(behavior) {
    // This reference keeps the Direct3D object alive for the device's lifetime; the destructor
    // releases it. CountObject(1) here is matched by CountObject(-1) there.
    d3d_->AddRef();
    CountObject(1);
}

Device::~Device() {
    // GL names exist only if a context was made. The context is made current first because every
    // name below belongs to it. The bindings are dropped before the owned surfaces are reset, so
    // each bound object gets its Unbind while it still exists.
    if (context_) {
        MakeCurrent();
        ReleaseBindings();
        // Resources still listed here were leaked by the application and kept
        // the device alive; they cannot exist once the count reached zero.
        backBuffer_.reset();
        autoDepth_.reset();
        ff_.reset();
        // GL ignores a zero name in glDelete*, so names never generated cost nothing here.
        glDeleteTextures(1, &backBufferTexture_);
        glDeleteRenderbuffers(1, &autoDepthRenderbuffer_);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteFramebuffers(1, &readFbo_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteBuffers(1, &upBuffer_);
        glDeleteBuffers(1, &upIndexBuffer_);
        glDeleteSamplers(kMaxStages, samplers_.data());
        // The context goes last because each deletion above needs it current.
        context_.reset();
    }
    // A full-screen device hands the desktop its mode back under a DesktopModeChange lock. A
    // forced end waits for this change to finish rather than undo it halfway. The lock is released
    // when the block ends.
    if (window_ && !params_.Windowed) {
        DesktopModeChange change(DesktopModeChange::kBackToDesktop);
        SDL_SetWindowFullscreen(window_, 0);
    }
    HoldFullScreen(window_, false);
    d3d_->Release();
    CountObject(-1);
}

void Device::MakeCurrent() { context_->MakeCurrent(); }

// True only when the device has a window handle and WindowDrawableGone reports its drawable gone.
// The message is printed once per device, guarded by windowGoneSaid_.
bool Device::WindowGone() {
    if (!windowHandle_ || !WindowDrawableGone(windowHandle_)) return false;
    if (!windowGoneSaid_) {
        windowGoneSaid_ = true;
        std::fprintf(stderr, "tessaloom d3d9: the device's window was destroyed from outside: nothing is drawn or presented\n");
    }
    return true;
}

// Resources register themselves alive and unregister when they go; the device only keeps the
// pointer.
void Device::TrackResource(Resource* resource, bool alive) {
    if (alive) resources_.insert(resource);
    else resources_.erase(resource);
}

// Counts only resources the application still references, each contributing 1 when ExternalCount
// is above zero; internal references do not count.
int Device::LiveResources() const {
    int n = 0;
    for (Resource* r : resources_) n += r->ExternalCount() > 0;
    return n;
}

// Every texture stage, the stream, the indices and both targets get their unbind call, and the
// slot is cleared. Afterwards nothing is bound, so no unbind is repeated later.
void Device::ReleaseBindings() {
    for (auto& t : textures_) {
        if (t) t->Unbind();
        t = nullptr;
    }
    if (stream_) stream_->Unbind();
    stream_ = nullptr;
    if (indices_) indices_->Unbind();
    indices_ = nullptr;
    if (renderTarget_) renderTarget_->UnbindTarget();
    renderTarget_ = nullptr;
    if (depthStencil_) depthStencil_->UnbindTarget();
    depthStencil_ = nullptr;
}

// Binds the back buffer as the render target, and the automatic depth surface only when
// EnableAutoDepthStencil asks for it. Targets are marked dirty, so the next ApplyTargets rebinds
// the framebuffer, and the viewport is reset just as SetRenderTarget does.
void Device::SetDefaultTargets() {
    renderTarget_ = backBuffer_.get();
    depthStencil_ = params_.EnableAutoDepthStencil ? autoDepth_.get() : nullptr;
    targetsDirty_ = true;
    ResetViewportToTarget();
}

// Both sizes dereference renderTarget_, so they need a target set. SetRenderTarget never stores
// null.
UINT Device::TargetWidth() const { return renderTarget_->desc().Width; }
UINT Device::TargetHeight() const { return renderTarget_->desc().Height; }

// A 640×480 target gives the viewport {0, 0, 640, 480, 0, 1} and the scissor {0, 0, 640, 480}.
// Both dirty flags are raised, as SetViewport does, because the next draw must reapply the
// viewport.
void Device::ResetViewportToTarget() {
    state_.viewport = {0, 0, TargetWidth(), TargetHeight(), 0.0f, 1.0f};
    state_.scissor = {0, 0, static_cast<LONG>(TargetWidth()), static_cast<LONG>(TargetHeight())};
    renderStatesDirty_ = true;
    transformsDirty_ = true;
}

// At count zero this returns 0 without calling ComObject::Release, so the count never goes below
// zero.
ULONG Device::Release() {
    if (ReferenceCount() == 0) return 0;
    return ComObject::Release();
}

// A fixed figure, 512 × 1024 × 1024 = 536870912 bytes, not measured from the GL driver.
UINT Device::GetAvailableTextureMem() { return 512u * 1024u * 1024u; }

// The caller receives a new reference and must release it.
HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    *d3d = d3d_;
    d3d_->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    FillCaps(adapter_, type_, caps);
    return D3D_OK;
}

// Full screen reports the back buffer's size and refresh rate. An A8R8G8B8 back buffer is reported
// as X8R8G8B8, and any other format as it is. Windowed asks the adapter for the desktop's current
// mode.
HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
    if (!params_.Windowed) {
        *mode = {params_.BackBufferWidth, params_.BackBufferHeight, params_.FullScreen_RefreshRateInHz,
                 params_.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : params_.BackBufferFormat};
        return D3D_OK;
    }
    return d3d_->GetAdapterDisplayMode(adapter_, mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
    if (!p) return D3DERR_INVALIDCALL;
    *p = {adapter_, type_, focus_, behavior_};
    return D3D_OK;
}

// ------------------------------------------------------------ creation --

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (shared) return Fail(D3DERR_INVALIDCALL, "shared resources are not implemented");
    // The public path passes true for zeroLevels; CreateTextureToWrite passes false.
    return MakeTexture(width, height, levels, usage, format, pool, true, out);
}

HRESULT Device::MakeTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            bool zeroLevels, IDirect3DTexture9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Sizes run from 1 to 8192 on each side, matching MaxTextureWidth and MaxTextureHeight in
    // FillCaps.
    if (width == 0 || height == 0 || width > 8192 || height > 8192)
        return Fail(D3DERR_INVALIDCALL, "CreateTexture: size out of range");
    const FormatInfo* info = FindFormat(format);
    if (!info || !info->texture) return Fail(D3DERR_INVALIDCALL, "CreateTexture: format not supported");
    if (usage & D3DUSAGE_DEPTHSTENCIL) return Fail(D3DERR_INVALIDCALL, "depth textures are not implemented");
    if (usage & D3DUSAGE_RENDERTARGET) {
        if (pool != D3DPOOL_DEFAULT) return Fail(D3DERR_INVALIDCALL, "render-target textures must be in the default pool");
        if (!info->renderTarget) return Fail(D3DERR_INVALIDCALL, "format cannot be a render target");
    }
    if (pool == D3DPOOL_SCRATCH) return Fail(D3DERR_INVALIDCALL, "scratch textures are not implemented");
    if (info->compressed) {
        // The context must be current before epoxy can answer an extension query.
        MakeCurrent();
        if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"))
            return Fail(D3DERR_NOTAVAILABLE, "the GL driver has no DXT compression");
    }
    // Counts the full mip chain, halving each side down to 1. For 256×64 the sizes are 256×64,
    // 128×32, 64×16, 32×8, 16×4, 8×2, 4×1, 2×1 and 1×1, which gives 9.
    UINT chain = 1;
    for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++chain;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = 1;
    // AUTOGENMIPMAP forces one level. Then 0, or any count beyond the chain, becomes the whole
    // chain: for 256×64, levels 0 or 20 both give 9.
    if (levels == 0 || levels > chain) levels = chain;
    // When TakeResourceFault answers true for this resource type, creation fails before any object
    // is made.
    if (TakeResourceFault(D3DRTYPE_TEXTURE))
        return Fail(D3DERR_OUTOFVIDEOMEMORY, "CreateTexture failed by fault injection");
    auto* texture = new Texture(this, width, height, levels, usage, *info, pool);
    // On a storage failure the only reference is released, and *out stays null.
    if (!texture->CreateStorage(zeroLevels)) {
        texture->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                   HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (shared || length == 0) return Fail(D3DERR_INVALIDCALL, "CreateVertexBuffer: bad arguments");
    // With a non-zero FVF the buffer must hold at least one vertex: a stride of 24 needs a length
    // of 24 or more. With an FVF of 0 only length 0 is refused.
    if (fvf && length < FvfStride(fvf)) return Fail(D3DERR_INVALIDCALL, "CreateVertexBuffer: shorter than one vertex");
    if (TakeResourceFault(D3DRTYPE_VERTEXBUFFER))
        return Fail(D3DERR_OUTOFVIDEOMEMORY, "CreateVertexBuffer failed by fault injection");
    auto* buffer = new VertexBuffer(this, D3DRTYPE_VERTEXBUFFER, length, usage, fvf, D3DFMT_VERTEXDATA, pool);
    if (!buffer->CreateStorage()) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = buffer;
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Only 16- and 32-bit index formats are accepted.
    if (shared || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return Fail(D3DERR_INVALIDCALL, "CreateIndexBuffer: bad arguments");
    if (TakeResourceFault(D3DRTYPE_INDEXBUFFER))
        return Fail(D3DERR_OUTOFVIDEOMEMORY, "CreateIndexBuffer failed by fault injection");
    auto* buffer = new IndexBuffer(this, D3DRTYPE_INDEXBUFFER, length, usage, 0, format, pool);
    if (!buffer->CreateStorage()) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = buffer;
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD,
                                   BOOL, IDirect3DSurface9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FindFormat(format);
    // Multisampling is refused, and the quality and lockable arguments are ignored. The surface
    // gets one GL texture level.
    if (shared || ms != D3DMULTISAMPLE_NONE || !info || !info->renderTarget || width == 0 || height == 0 ||
        width > 8192 || height > 8192)
        return Fail(D3DERR_INVALIDCALL, "CreateRenderTarget: bad arguments");
    if (TakeResourceFault(D3DRTYPE_SURFACE))
        return Fail(D3DERR_OUTOFVIDEOMEMORY, "CreateRenderTarget failed by fault injection");
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, ms, 0, width, height};
    auto* surface = new Surface(Surface::Kind::RenderTarget, this, nullptr, 0, desc);
    MakeCurrent();
    glGenTextures(1, &surface->glTexture);
    // Uploads happen on texture unit 15, as in UpdateSurface and StretchRect, so the binding left
    // behind is on that unit.
    glActiveTexture(GL_TEXTURE0 + 15);
    glBindTexture(GL_TEXTURE_2D, surface->glTexture);
    // The storage is allocated with no data, so the target's contents start undefined.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info->internal), width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    // A maximum level of 0 makes the texture complete with level 0 alone, so it can be sampled
    // without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    *out = surface;
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD,
                                          BOOL, IDirect3DSurface9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FindFormat(format);
    // The format must have depth bits. The renderbuffer is allocated with the format's internal
    // format and holds no texture.
    if (shared || ms != D3DMULTISAMPLE_NONE || !info || info->depthBits == 0 || width == 0 || height == 0 ||
        width > 8192 || height > 8192)
        return Fail(D3DERR_INVALIDCALL, "CreateDepthStencilSurface: bad arguments");
    if (TakeResourceFault(D3DRTYPE_SURFACE))
        return Fail(D3DERR_OUTOFVIDEOMEMORY, "CreateDepthStencilSurface failed by fault injection");
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, 0, width, height};
    auto* surface = new Surface(Surface::Kind::DepthStencil, this, nullptr, 0, desc);
    MakeCurrent();
    glGenRenderbuffers(1, &surface->glRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, surface->glRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, info->internal, width, height);
    *out = surface;
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FindFormat(format);
    // Refused for depth formats, formats with no byte size per pixel and the managed pool. The CPU
    // copy is RowPitch times RowCount bytes, zero-filled; GL holds no copy of it.
    if (shared || !info || info->depthBits || !info->bytes || width == 0 || height == 0 || width > 8192 ||
        height > 8192 || pool == D3DPOOL_MANAGED)
        return Fail(D3DERR_INVALIDCALL, "CreateOffscreenPlainSurface: bad arguments");
    if (TakeResourceFault(D3DRTYPE_SURFACE))
        return Fail(D3DERR_OUTOFVIDEOMEMORY, "CreateOffscreenPlainSurface failed by fault injection");
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    auto* surface = new Surface(Surface::Kind::Offscreen, this, nullptr, 0, desc);
    surface->memory.assign(static_cast<size_t>(RowPitch(*info, width)) * RowCount(*info, height), 0);
    *out = surface;
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* source, IDirect3DSurface9* dest) {
    auto* src = static_cast<Surface*>(source);
    auto* dst = static_cast<Surface*>(dest);
    // The source must be a colour render target, and the destination a same-sized, same-format
    // offscreen surface.
    if (!src || !dst || !src->colorTarget() || dst->kind() != Surface::Kind::Offscreen)
        return Fail(D3DERR_INVALIDCALL, "GetRenderTargetData needs a render target and a system-memory surface");
    const D3DSURFACE_DESC& s = src->desc();
    const D3DSURFACE_DESC& d = dst->desc();
    if (s.Width != d.Width || s.Height != d.Height || s.Format != d.Format)
        return Fail(D3DERR_INVALIDCALL, "GetRenderTargetData: sizes or formats differ");
    const FormatInfo* info = FindFormat(d.Format);
    MakeCurrent();
    EnsureStorage(src);
    // A back buffer still in the window is read from GL_BACK of framebuffer 0. Any other target is
    // attached to readFbo_ at its own level.
    const bool upright = InWindow(src);
    if (upright) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src->glTexture,
                               static_cast<GLint>(src->level()));
    }
    // An alignment of 1 and a row length of 0 make GL write the rows back to back, with no
    // padding, into dst->memory.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Row 0 of a render target's GL framebuffer is row 0 of the Direct3D
    // surface; the window's framebuffer holds it at the bottom.
    glReadPixels(0, 0, static_cast<GLsizei>(d.Width), static_cast<GLsizei>(d.Height), info->pixelFormat,
                 info->pixelType, dst->memory.data());
    if (upright) {
        const size_t pitch = RowPitch(*info, d.Width);
        std::vector<uint8_t> row(pitch);
        // The window holds Direct3D's rows bottom-up, so rows are swapped from the ends toward the
        // middle. With a height of 4, row 0 swaps with 3 and row 1 with 2; with a height of 1
        // nothing moves.
        for (size_t top = 0, bottom = d.Height - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = dst->memory.data() + top * pitch;
            uint8_t* b = dst->memory.data() + bottom * pitch;
            std::memcpy(row.data(), a, pitch);
            std::memcpy(a, b, pitch);
            std::memcpy(b, row.data(), pitch);
        }
    }
    // The read framebuffer binding was changed here. Marking the targets dirty makes the next
    // ApplyTargets rebind GL_FRAMEBUFFER, which covers both read and draw.
    targetsDirty_ = true;
    // Any GL error pending at this point, including one from an earlier call, turns the result
    // into DRIVERINTERNALERROR.
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* srcRect, IDirect3DSurface9* dest,
                              const POINT* dstPoint) {
    auto* src = static_cast<Surface*>(source);
    auto* dst = static_cast<Surface*>(dest);
    if (!src || !dst || src->desc().Pool != D3DPOOL_SYSTEMMEM || dst->desc().Pool != D3DPOOL_DEFAULT)
        return Fail(D3DERR_INVALIDCALL, "UpdateSurface copies a system-memory surface into a default-pool one");
    if (src->desc().Format != dst->desc().Format) return Fail(D3DERR_INVALIDCALL, "UpdateSurface: formats differ");
    const FormatInfo* info = FindFormat(src->desc().Format);
    if (info->compressed || info->depthBits) return Fail(D3DERR_INVALIDCALL, "UpdateSurface: format not copied here");
    // Null arguments mean the whole source and the point (0, 0). For example, a source rectangle
    // {16, 16, 48, 40} at {100, 0} gives w = 32, h = 24 and a target of {100, 0, 132, 24}. The
    // destination must then be at least 132 wide and 24 high.
    RECT s = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(src->desc().Width), static_cast<LONG>(src->desc().Height)};
    const POINT at = dstPoint ? *dstPoint : POINT{0, 0};
    const LONG w = s.right - s.left, h = s.bottom - s.top;
    if (s.left < 0 || s.top < 0 || w <= 0 || h <= 0 || s.right > static_cast<LONG>(src->desc().Width) ||
        s.bottom > static_cast<LONG>(src->desc().Height) || at.x < 0 || at.y < 0 ||
        at.x + w > static_cast<LONG>(dst->desc().Width) || at.y + h > static_cast<LONG>(dst->desc().Height))
        return Fail(D3DERR_INVALIDCALL, "UpdateSurface: rectangle outside a surface");
    const uint8_t* memory = nullptr;
    // Only offscreen surfaces and texture levels keep CPU memory; any other source kind is
    // refused.
    if (src->kind() == Surface::Kind::Offscreen) memory = src->memory.data();
    else if (src->kind() == Surface::Kind::TextureLevel) memory = src->container()->LevelMemory(src->level());
    if (!memory) return Fail(D3DERR_INVALIDCALL, "UpdateSurface: the source has no memory");
    const UINT pitch = RowPitch(*info, src->desc().Width);
    // Start of the source rectangle: with a pitch of 256, 4 bytes per pixel and the corner (16,
    // 16), the offset is 16×256 + 16×4 = 4160.
    const uint8_t* start = memory + static_cast<size_t>(s.top) * pitch + static_cast<size_t>(s.left) * info->bytes;
    const RECT target{at.x, at.y, at.x + w, at.y + h};
    // A texture-level destination is written through its container's WriteLevel, with the same
    // pitch.
    if (dst->kind() == Surface::Kind::TextureLevel) {
        MakeCurrent();
        EnsureStorage(dst);
        dst->container()->WriteLevel(dst->level(), target, start, pitch);
        return D3D_OK;
    }
    if (!dst->glTexture) return Fail(D3DERR_INVALIDCALL, "UpdateSurface: the destination is not a colour surface");
    MakeCurrent();
    // A back buffer held in the window is taken out of it with LeaveWindow(true), because the
    // upload below writes only into dst->glTexture.
    if (InWindow(dst)) LeaveWindow(true);
    glActiveTexture(GL_TEXTURE0 + 15);
    glBindTexture(GL_TEXTURE_2D, dst->glTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length is in pixels (pitch / bytes, e.g. 256 / 4 = 64), so GL steps across whole
    // source rows while copying a narrower rectangle. It is reset to 0 afterwards so that later
    // uploads read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / info->bytes));
    // target.top is used directly as the GL row, because render-target textures store Direct3D row
    // 0 at GL row 0.
    glTexSubImage2D(GL_TEXTURE_2D, 0, target.left, target.top, w, h, info->pixelFormat, info->pixelType, start);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* srcRect, IDirect3DSurface9* dest,
                            const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) {
    auto* src = static_cast<Surface*>(source);
    auto* dst = static_cast<Surface*>(dest);
    // Sources: colour render targets, or default-pool offscreen plain
    // surfaces (their pixels live in CPU memory and are uploaded for the copy).
    const bool offscreenSource =
        src && src->kind() == Surface::Kind::Offscreen && src->desc().Pool == D3DPOOL_DEFAULT;
    if (!src || !dst || !(src->colorTarget() || offscreenSource) || !dst->colorTarget())
        return Fail(D3DERR_INVALIDCALL,
                    "StretchRect from a colour render target or an offscreen plain surface into a render target only");
    RECT s = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(src->desc().Width), static_cast<LONG>(src->desc().Height)};
    RECT d = dstRect ? *dstRect : RECT{0, 0, static_cast<LONG>(dst->desc().Width), static_cast<LONG>(dst->desc().Height)};
    // Both rectangles must be non-empty and lie inside their surfaces; the sizes may differ, which
    // stretches the copy.
    if (s.left < 0 || s.top < 0 || s.left >= s.right || s.top >= s.bottom ||
        s.right > static_cast<LONG>(src->desc().Width) || s.bottom > static_cast<LONG>(src->desc().Height) ||
        d.left < 0 || d.top < 0 || d.left >= d.right || d.top >= d.bottom ||
        d.right > static_cast<LONG>(dst->desc().Width) || d.bottom > static_cast<LONG>(dst->desc().Height))
        return Fail(D3DERR_INVALIDCALL, "StretchRect: rectangle outside a surface");
    MakeCurrent();
    EnsureStorage(src);
    EnsureStorage(dst);
    GLuint staged = 0;
    // An offscreen source's CPU pixels go into a temporary texture, `staged`, which is the blit's
    // read attachment and is deleted after the copy.
    if (offscreenSource) {
        const FormatInfo* info = FindFormat(src->desc().Format);
        if (!info || info->compressed || info->depthBits || !info->internal)
            return Fail(D3DERR_INVALIDCALL, "StretchRect: the offscreen surface's format cannot be copied");
        glGenTextures(1, &staged);
        glActiveTexture(GL_TEXTURE0 + 15);
        glBindTexture(GL_TEXTURE_2D, staged);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(RowPitch(*info, src->desc().Width) / info->bytes));
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info->internal), static_cast<GLsizei>(src->desc().Width),
                     static_cast<GLsizei>(src->desc().Height), 0, info->pixelFormat, info->pixelType,
                     src->memory.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The window's framebuffer counts its rows from the bottom: a rectangle
    // in it is given bottom to top, which flips the copy.
    if (InWindow(src)) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        const LONG h = static_cast<LONG>(src->desc().Height);
        s.top = h - s.top;
        s.bottom = h - s.bottom;
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               offscreenSource ? staged : src->glTexture,
                               offscreenSource ? 0 : static_cast<GLint>(src->level()));
    }
    // A target that is not in the window is drawn through a framebuffer made for this call and
    // deleted right after it.
    GLuint drawFbo = 0;
    if (InWindow(dst)) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        const LONG h = static_cast<LONG>(dst->desc().Height);
        d.top = h - d.top;
        d.bottom = h - d.bottom;
    } else {
        glGenFramebuffers(1, &drawFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst->glTexture,
                               static_cast<GLint>(dst->level()));
    }
    // The blit honours the scissor test, so the test is turned off. renderStatesDirty_ below makes
    // the next draw restore it.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    if (drawFbo) glDeleteFramebuffers(1, &drawFbo);
    if (staged) {
        // The staged texture is detached from readFbo_ first, so no attachment names it once it is
        // deleted.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glDeleteTextures(1, &staged);
    }
    // Both framebuffer bindings and the scissor state changed, so targets and render states are
    // reapplied before the next draw.
    targetsDirty_ = true;
    renderStatesDirty_ = true;
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    auto* s = static_cast<Surface*>(surface);
    if (!s || !s->colorTarget()) return Fail(D3DERR_INVALIDCALL, "ColorFill on colour render targets only");
    // A null rectangle fills the whole surface.
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(s->desc().Width), static_cast<LONG>(s->desc().Height)};
    MakeCurrent();
    EnsureStorage(s);
    GLuint drawFbo = 0;
    const bool upright = InWindow(s);
    if (upright) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        glGenFramebuffers(1, &drawFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->glTexture,
                               static_cast<GLint>(s->level()));
    }
    float c[4];
    ColorOf(color, c);
    glEnable(GL_SCISSOR_TEST);
    // In the window the scissor's y counts from the bottom: with a height of 480 and a rectangle
    // from top 10 to bottom 110, y = 370 and the height is 100.
    glScissor(r.left, upright ? static_cast<LONG>(s->desc().Height) - r.bottom : r.top, r.right - r.left,
              r.bottom - r.top);
    // The colour mask is forced fully open so that the fill writes every channel whatever
    // COLORWRITEENABLE holds. The render-state flag below restores the mask.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    if (drawFbo) glDeleteFramebuffers(1, &drawFbo);
    targetsDirty_ = true;
    renderStatesDirty_ = true;
    return D3D_OK;
}

// ------------------------------------------------------------- targets --

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index != 0) return Fail(D3DERR_INVALIDCALL, "only render target 0 exists");
    auto* s = static_cast<Surface*>(surface);
    if (!s) return Fail(D3DERR_INVALIDCALL, "render target 0 cannot be null");
    if (!s->colorTarget()) return Fail(D3DERR_INVALIDCALL, "SetRenderTarget: not a render-target surface");
    // The new target is bound before the old one is unbound. Passing the current target changes no
    // binding, but the viewport is still reset below.
    if (s != renderTarget_) {
        s->BindTarget();
        if (renderTarget_) renderTarget_->UnbindTarget();
        renderTarget_ = s;
        targetsDirty_ = true;
    }
    // Setting a render target resets the viewport to the whole target.
    ResetViewportToTarget();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Any index other than 0 reports NOTFOUND; the surface returned carries a new reference.
    if (index != 0) return D3DERR_NOTFOUND;
    *surface = renderTarget_;
    renderTarget_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    auto* s = static_cast<Surface*>(surface);
    // Null unbinds the depth surface. Otherwise only explicitly created and automatic depth
    // surfaces are accepted.
    if (s && s->kind() != Surface::Kind::DepthStencil && s->kind() != Surface::Kind::AutoDepth)
        return Fail(D3DERR_INVALIDCALL, "SetDepthStencilSurface: not a depth-stencil surface");
    if (s != depthStencil_) {
        if (s) s->BindTarget();
        if (depthStencil_) depthStencil_->UnbindTarget();
        depthStencil_ = s;
        targetsDirty_ = true;
        renderStatesDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = depthStencil_;
    // *surface is written before the check, so with no depth surface it is null and the result is
    // NOTFOUND.
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    return D3D_OK;
}

void Device::ApplyTargets() {
    if (!targetsDirty_) return;
    // Whether drawing goes into the window decides the y-flip folded into the viewport, scissor
    // and clip origin. A change of that state dirties render states and transforms so that both
    // are recomputed.
    const bool upright = InWindow(renderTarget_);
    if (upright != drawingUpright_) {
        drawingUpright_ = upright;
        renderStatesDirty_ = true;
        transformsDirty_ = true;
    }
    if (upright) {
        // Colour only: depth and stencil stay in their renderbuffer, which
        // Clear still reaches and a draw that tests or writes them moves the
        // back buffer into its texture for (PrepareDraw).
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        targetsDirty_ = false;
        return;
    }
    EnsureStorage(renderTarget_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderTarget_->glTexture,
                           static_cast<GLint>(renderTarget_->level()));
    // The old depth attachment is removed first, so that with no depth surface set none stays
    // attached from an earlier target.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depthStencil_) {
        const FormatInfo* info = FindFormat(depthStencil_->desc().Format);
        // Formats with stencil bits attach as depth-stencil, the rest as depth only.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, info->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depthStencil_->glRenderbuffer);
    }
    targetsDirty_ = false;
}

// -------------------------------------------------------------- scenes --

HRESULT Device::BeginScene() {
    // Nested BeginScene calls are refused; EndScene below refuses an unmatched call.
    if (inScene_) return Fail(D3DERR_INVALIDCALL, "BeginScene twice");
    // A frame is not begun in a window that has gone from outside: its
    // drawing would reach a drawable the server no longer has.
    if (WindowGone()) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return Fail(D3DERR_INVALIDCALL, "EndScene without BeginScene");
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    // Depth or stencil flags need a depth surface, and the stencil flag also needs a format with
    // stencil bits. These checks run even on a lost device.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_)
        return Fail(D3DERR_INVALIDCALL, "Clear of depth or stencil without a depth-stencil surface");
    if ((flags & D3DCLEAR_STENCIL) && FindFormat(depthStencil_->desc().Format)->stencilBits == 0)
        return Fail(D3DERR_INVALIDCALL, "Clear of stencil on a depth surface without stencil");
    // A lost device reports success without clearing anything.
    if (lost()) return D3D_OK;
    MakeCurrent();
    ApplyTargets();
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        ColorOf(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        // A z outside the 0 to 1 range is clamped first: 1.5 clears to 1.
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glClearStencil(static_cast<GLint>(stencil));
        glStencilMask(0xff);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // Flags that name no buffer end the call with no GL work.
    if (bits == 0) return D3D_OK;
    const D3DVIEWPORT9& vp = state_.viewport;
    const LONG vx0 = static_cast<LONG>(vp.X), vy0 = static_cast<LONG>(vp.Y);
    const LONG vx1 = vx0 + static_cast<LONG>(vp.Width), vy1 = vy0 + static_cast<LONG>(vp.Height);
    glEnable(GL_SCISSOR_TEST);
    // Each rectangle is clipped to the viewport. For a viewport {100, 50, 200, 100}, the rectangle
    // {0, 0, 150, 400} shrinks to x 100–150 and y 50–150. In the window with a target height of
    // 480, the GL scissor y is 480 − 150 = 330.
    auto clearRect = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
        x0 = std::max(x0, vx0);
        y0 = std::max(y0, vy0);
        x1 = std::min(x1, vx1);
        y1 = std::min(y1, vy1);
        if (x0 >= x1 || y0 >= y1) return;
        glScissor(x0, drawingUpright_ ? static_cast<LONG>(TargetHeight()) - y1 : y0, x1 - x0, y1 - y0);
        glClear(bits);
    };
    auto clearAll = [&] {
        // With no rectangles, or a null array, the whole viewport is cleared.
        if (count == 0 || !rects) {
            clearRect(vx0, vy0, vx1, vy1);
        } else {
            for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
        }
    };
    const GLbitfield depthBits = bits & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // In the window, the colour is cleared in framebuffer 0, and depth and stencil in their
    // renderbuffer through readFbo_ with no colour attachment and GL_NONE as the draw buffer.
    // drawingUpright_ is false meanwhile, so the scissor uses Direct3D rows. It is then set back,
    // and targetsDirty_ makes the next ApplyTargets rebind framebuffer 0.
    if (drawingUpright_ && depthBits) {
        // The colour in the window's framebuffer, depth and stencil in the
        // renderbuffer, which keeps Direct3D's rows (row 0 at GL row 0).
        bits &= ~depthBits;
        if (bits) clearAll();
        drawingUpright_ = false;
        glBindFramebuffer(GL_FRAMEBUFFER, readFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        const FormatInfo* info = FindFormat(depthStencil_->desc().Format);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, info->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depthStencil_->glRenderbuffer);
        glDrawBuffer(GL_NONE);
        bits = depthBits;
        clearAll();
        // Detaching GL_DEPTH_STENCIL_ATTACHMENT clears both the depth and the stencil attachment
        // points, whichever one was used above.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        drawingUpright_ = true;
        targetsDirty_ = true;
    } else {
        clearAll();
    }
    // Scissor, masks and clear values were changed directly, so the render states are reapplied
    // before the next draw.
    renderStatesDirty_ = true;
    return D3D_OK;
}

// --------------------------------------------------------------- state --

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    // World, view, projection and the eight texture matrices are kept. Any other transform, such
    // as vertex-blend matrices, is refused.
    if (state == D3DTS_WORLD) state_.world = *matrix;
    else if (state == D3DTS_VIEW) state_.view = *matrix;
    else if (state == D3DTS_PROJECTION) state_.projection = *matrix;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) state_.textureMatrix[state - D3DTS_TEXTURE0] = *matrix;
    else return Fail(D3DERR_INVALIDCALL, "SetTransform: vertex-blend matrices are not implemented");
    transformsDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD) *matrix = state_.world;
    else if (state == D3DTS_VIEW) *matrix = state_.view;
    else if (state == D3DTS_PROJECTION) *matrix = state_.projection;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) *matrix = state_.textureMatrix[state - D3DTS_TEXTURE0];
    else return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    D3DMATRIX current;
    if (!matrix || FAILED(GetTransform(state, &current))) return D3DERR_INVALIDCALL;
    // The product is Multiply(*matrix, current), with the new matrix as the left operand, and it
    // is stored back through SetTransform.
    D3DMATRIX product = Multiply(*matrix, current);
    return SetTransform(state, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    // The viewport must be non-empty and fit the current target: on a 640-wide target, X = 600
    // with Width = 100 reaches 700 and is refused.
    if (viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > TargetWidth() ||
        viewport->Y + viewport->Height > TargetHeight())
        return Fail(D3DERR_INVALIDCALL, "SetViewport: viewport outside the render target");
    state_.viewport = *viewport;
    renderStatesDirty_ = true;
    transformsDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    state_.material = *material;
    transformsDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    // Storing a light marks its slot set; GetLight refuses a slot never set.
    if (!light || index >= kMaxLights) return Fail(D3DERR_INVALIDCALL, "SetLight: index beyond the lights kept");
    state_.lights[index].light = *light;
    state_.lights[index].set = true;
    transformsDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light || index >= kMaxLights || !state_.lights[index].set) return D3DERR_INVALIDCALL;
    *light = state_.lights[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    if (index >= kMaxLights) return Fail(D3DERR_INVALIDCALL, "LightEnable: index beyond the lights kept");
    LightSlot& slot = state_.lights[index];
    // Enabling a slot never set first stores a white directional light pointing along +z, so
    // GetLight then succeeds for it.
    if (!slot.set) {
        // Enabling a light never set gives the documented default light.
        slot.light = D3DLIGHT9{};
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.light.Direction = {0.0f, 0.0f, 1.0f};
        slot.set = true;
    }
    slot.enabled = enable != 0;
    transformsDirty_ = true;
    ffDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || index >= kMaxLights) return D3DERR_INVALIDCALL;
    *enable = state_.lights[index].enabled ? 128 : 0;  // Direct3D answers a non-zero value, not TRUE
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= D3DRS_TABLE_SIZE) return Fail(D3DERR_INVALIDCALL, "SetRenderState: unknown state");
    // An unchanged value returns early and raises no dirty flag, so repeated identical calls cost
    // nothing at the next draw.
    if (state_.render[state] == value) return D3D_OK;
    state_.render[state] = value;
    renderStatesDirty_ = true;
    transformsDirty_ = true;  // texture factor, alpha reference, ambient are uniforms
    ffDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= D3DRS_TABLE_SIZE) return D3DERR_INVALIDCALL;
    *value = state_.render[state];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    // Textures are indexed by sampler (kMaxSamplers), stage states by kMaxStages.
    if (stage >= kMaxSamplers) return Fail(D3DERR_INVALIDCALL, "SetTexture: stage out of range");
    auto* t = static_cast<Texture*>(texture);
    if (textures_[stage] == t) return D3D_OK;
    if (t) t->Bind();
    // ffDirty_ is raised only when a stage goes from empty to holding a texture, or back;
    // replacing one texture with another leaves it clear.
    if ((textures_[stage] == nullptr) != (t == nullptr)) ffDirty_ = true;
    if (textures_[stage]) textures_[stage]->Unbind();
    textures_[stage] = t;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (!texture || stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
    *texture = textures_[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kMaxStages || type >= D3DTSS_TABLE_SIZE) return Fail(D3DERR_INVALIDCALL, "SetTextureStageState: out of range");
    if (state_.stage[stage][type] == value) return D3D_OK;
    state_.stage[stage][type] = value;
    ffDirty_ = true;
    // As with render states, a value equal to the stored one raises no flag.
    transformsDirty_ = true;  // CONSTANT is a uniform
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= kMaxStages || type >= D3DTSS_TABLE_SIZE) return D3DERR_INVALIDCALL;
    *value = state_.stage[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= kMaxSamplers || type >= D3DSAMP_TABLE_SIZE) return Fail(D3DERR_INVALIDCALL, "SetSamplerState: out of range");
    if (state_.sampler[sampler][type] == value) return D3D_OK;
    state_.sampler[sampler][type] = value;
    // Only the one sampler changed is marked dirty; the others keep their GL sampler state.
    samplerDirty_[sampler] = true;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (!value || sampler >= kMaxSamplers || type >= D3DSAMP_TABLE_SIZE) return D3DERR_INVALIDCALL;
    *value = state_.sampler[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    // The rectangle is stored as given, without checks against the target.
    state_.scissor = *rect;
    renderStatesDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = state_.scissor;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    if (state_.fvf == fvf) return D3D_OK;
    state_.fvf = fvf;
    ffDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    // Null is accepted as "no shader", and the getters below always answer null.
    if (shader) return Fail(D3DERR_INVALIDCALL, "vertex shader objects are not implemented");
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    if (shader) return Fail(D3DERR_INVALIDCALL, "pixel shader objects are not implemented");
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream >= kMaxStreams) return Fail(D3DERR_INVALIDCALL, "SetStreamSource: only stream 0 exists");
    auto* b = static_cast<VertexBuffer*>(buffer);
    if (b != stream_) {
        if (b) b->Bind();
        if (stream_) stream_->Unbind();
        stream_ = b;
    }
    // The offset and stride are stored even when the buffer stays the same; the binding changes
    // only for a different buffer.
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    if (!buffer || !offset || !stride || stream >= kMaxStreams) return D3DERR_INVALIDCALL;
    *buffer = stream_;
    if (stream_) stream_->AddRef();
    *offset = streamOffset_;
    *stride = streamStride_;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    auto* b = static_cast<IndexBuffer*>(indices);
    // Null unbinds the indices; a new buffer is bound before the old one is unbound, as with
    // streams and textures.
    if (b != indices_) {
        if (b) b->Bind();
        if (indices_) indices_->Unbind();
        indices_ = b;
    }
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) {
    if (!indices) return D3DERR_INVALIDCALL;
    *indices = indices_;
    if (indices_) indices_->AddRef();
    return D3D_OK;
}

// ------------------------------------------------------------- interop --

void MakeCurrent(IDirect3DDevice9* device) {
    // A null device is ignored.
    if (device) static_cast<Device*>(device)->MakeCurrent();
}

GLuint GlTextureOf(IDirect3DBaseTexture9* texture) {
    if (!texture) return 0;
    auto* ours = static_cast<Texture*>(texture);
    // Storage is made first, so the GL name returned always has images behind it; a null texture
    // gives 0.
    ours->EnsureStorage();
    return ours->glTexture();
}

bool WriteTextureRows(IDirect3DTexture9* texture, UINT level, const RECT& rect, const void* bits, UINT pitch) {
    auto* ours = dynamic_cast<Texture*>(texture);
    // Refused for render-target or compressed textures, levels beyond the chain, and empty or
    // outlying rectangles. Such calls answer false and write nothing.
    if (!ours || !bits || level >= ours->GetLevelCount() || (ours->usage() & D3DUSAGE_RENDERTARGET) ||
        ours->format().compressed)
        return false;
    D3DSURFACE_DESC d{};
    ours->GetLevelDesc(level, &d);
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        rect.right > static_cast<LONG>(d.Width) || rect.bottom > static_cast<LONG>(d.Height))
        return false;
    ours->WriteLevel(level, rect, static_cast<const uint8_t*>(bits), pitch);
    return true;
}

HRESULT CreateTextureToWrite(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    // A device of this implementation creates the texture with zeroLevels false. Any other device
    // goes through CreateTexture, and a null device fails because the cast yields null.
    if (auto* ours = dynamic_cast<Device*>(device))
        return ours->MakeTexture(width, height, levels, usage, format, pool, false, texture);
    if (!device) return D3DERR_INVALIDCALL;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

void ForgetProgram(IDirect3DDevice9* device, GLuint program) {
    // Both helpers forward to the device and ignore a null one.
    if (device) static_cast<Device*>(device)->ForgetGlProgram(program);
}

void SetProgramOverride(IDirect3DDevice9* device, const ProgramOverride* override) {
    if (device) static_cast<Device*>(device)->SetOverride(override);
}

}  // namespace tessaloom::d3d9
