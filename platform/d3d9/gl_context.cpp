/*
 * Creates OpenGL 3.3 core contexts of three kinds behind the GlContext interface: EGL surfaceless
 * ones, SDL window ones, and ones on Mesa's EGL software device that copy their frames into an SDL
 * window surface. A thread_local record of the context last made current lets MakeCurrent skip
 * redundant switches. Because a thread can hold a current context of only one window-system API,
 * MakeCurrent releases a context of the other API first. Each destructor calls Forget so that the
 * record never points at a freed object. The EGL displays are looked up once per process and kept,
 * and the renderer text is read once through a short-lived surfaceless context on a thread of its
 * own.
 */
#include "platform/d3d9/gl_context.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace tessaloom::d3d9 {
namespace {

// Per thread: the context this thread last made current through MakeCurrent, or null. Anything
// that changes the current context some other way must clear or update it.
thread_local GlContext* g_current = nullptr;

// One EGL display for the process, initialised on first use and kept: Mesa
// does not like terminating a display while other contexts may come.
EGLDisplay SurfacelessDisplay(std::string* error) {
    // Both statics persist, and tried is set before the first attempt, so a failed lookup is never
    // retried. Later calls report a generic message rather than the first reason.
    static EGLDisplay display = EGL_NO_DISPLAY;
    static bool tried = false;
    if (tried) {
        if (display == EGL_NO_DISPLAY) *error = "no EGL surfaceless display";
        return display;
    }
    tried = true;
    // Passing EGL_NO_DISPLAY asks for client extensions, which must exist before any display is
    // opened.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL_MESA_platform_surfaceless is not available";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
        *error = "eglInitialize failed on the surfaceless platform";
        return EGL_NO_DISPLAY;
    }
    display = d;
    return display;
}

// An EGL context made current without a surface (it draws into
// framebuffer objects only).
class EglContext : public GlContext {
public:
    EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    // Forget comes first so the thread's record is cleared before the context is unbound and
    // destroyed.
    ~EglContext() override {
        Forget(this);
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    // Has no drawable, so it leaves width and height untouched and returns false.
    bool DrawableSize(int*, int*) override { return false; }

protected:
    Api api() const override { return Api::Egl; }
    bool DoMakeCurrent() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void DoRelease() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

private:
    EGLDisplay display_;
    EGLContext context_;
};

class SdlContext final : public GlContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~SdlContext() override {
        Forget(this);
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    void Swap() override { SDL_GL_SwapWindow(window_); }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    bool DrawableSize(int* width, int* height) override {
        SDL_GL_GetDrawableSize(window_, width, height);
        return true;
    }

protected:
    Api api() const override { return Api::Sdl; }
    bool DoMakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    void DoRelease() override { SDL_GL_MakeCurrent(window_, nullptr); }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

// Matches whole space-separated tokens only. Example: in "EGL_MESA_device_softwareX
// EGL_MESA_device_software", the hit at 0 is rejected because of the 'X'. Scanning resumes n = 24
// characters later, and the hit at 26, preceded by a space and followed by '\0', gives true. A
// null list gives false.
bool HasWord(const char* list, const char* word) {
    if (!list) return false;
    const size_t n = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// The EGL device of Mesa's software rasteriser (EGL_MESA_device_software) as
// a display of its own, so a software context is one whatever driver the
// other displays of the process load.  Looked up once and kept.
EGLDisplay SoftwareDisplay(std::string* error) {
    // Kept across calls: the chosen display and the last failure reason, which every later failing
    // call reports again.
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // The default reason, which stands if no device carries the software extension. A device
        // that is found but rejected overwrites it.
        why = "no EGL software device (EGL_MESA_device_software) among the EGL devices";
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
            !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device")) {
            why = "EGL cannot enumerate devices (EGL_EXT_device_enumeration, EGL_EXT_platform_device)";
        } else {
            EGLint count = 0;
            // The first call with no array only asks for the count; the vector is then sized from
            // it.
            eglQueryDevicesEXT(0, nullptr, &count);
            std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count > 0 ? count : 0));
            // If the second query fails, the count becomes 0 and the loop below does nothing.
            if (count > 0 && !eglQueryDevicesEXT(count, devices.data(), &count)) count = 0;
            // The loop stops at the first device whose display initialises and passes the driver
            // check.
            for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i) {
                if (!HasWord(eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) continue;
                EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                EGLint major = 0, minor = 0;
                if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
                    why = "eglInitialize failed on the EGL software device";
                    continue;
                }
                // Mesa names the driver it loaded: only its software ones will do.
                // (Through eglGetProcAddress: libepoxy looks the extension up
                // on the current display, and there is none yet.)
                const auto driverName = epoxy_has_egl_extension(d, "EGL_MESA_query_driver")
                                            ? reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(
                                                  eglGetProcAddress("eglGetDisplayDriverName"))
                                            : nullptr;
                // Without EGL_MESA_query_driver the device is accepted on its extension alone.
                // CreateSoftwareContext still checks GL_RENDERER afterwards.
                if (driverName) {
                    const char* driver = driverName(d);
                    if (!driver || (std::strcmp(driver, "swrast") != 0 && std::strcmp(driver, "kms_swrast") != 0)) {
                        why = std::string("the EGL software device loaded the driver ") + (driver ? driver : "(none)");
                        continue;
                    }
                }
                display = d;
            }
        }
    }
    if (display == EGL_NO_DISPLAY) *error = why;
    return display;
}

EGLContext CreateCoreContext(EGLDisplay display, std::string* error) {
    // eglBindAPI acts per thread, so it must run on the thread that creates the context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "eglBindAPI(EGL_OPENGL_API) failed";
        return EGL_NO_CONTEXT;
    }
    // The surfaceless platform has no window configs: ask for pbuffer ones.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Only the first matching config is asked for.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        *error = "no EGL config renders OpenGL";
        return EGL_NO_CONTEXT;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    // No share context, so nothing is shared between devices. On failure the caller gets
    // EGL_NO_CONTEXT and the message.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) *error = "eglCreateContext for OpenGL 3.3 core failed";
    return context;
}

// A software-rasterised context.  With a window it draws the frame into a
// framebuffer of its own, top row first, and Swap copies it into the
// window's SDL surface (on X11 an image put into the window).  The surface
// is SDL's own framebuffer, never a texture one, which would draw it with a
// GPU context after all.
class SoftwareContext final : public EglContext {
public:
    SoftwareContext(EGLDisplay display, EGLContext context, SDL_Window* window)
        : EglContext(display, context), window_(window) {}
    // Makes this context current so the deletions reach its own GL names. Deleting name 0 is
    // ignored by GL, so an offscreen context that never sized a framebuffer is fine. The base
    // destructor then forgets, releases and destroys the context.
    ~SoftwareContext() override {
        MakeCurrent();
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteRenderbuffers(1, &color_);
    }
    // A missing surface reports 0x0. Resize then allocates 1x1 storage but keeps 0 as the size, so
    // Swap skips the frame.
    bool DrawableSize(int* width, int* height) override {
        if (!window_) return false;
        SDL_Surface* surface = WindowSurface();
        *width = surface ? surface->w : 0;
        *height = surface ? surface->h : 0;
        Resize(*width, *height);
        return true;
    }
    GLuint PresentFramebuffer() const override { return framebuffer_; }
    bool PresentsTopRowFirst() const override { return true; }
    // Offscreen (no window) there is nothing to show.
    void Swap() override {
        if (!window_) return;
        SDL_Surface* surface = WindowSurface();
        // A surface that changed size since the frame was drawn gets the next one.
        if (!surface || surface->w != width_ || surface->h != height_ || width_ == 0) return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        // Bytes B, G, R, X in memory: read straight into the surface.
        const bool direct = (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                             surface->format->format == SDL_PIXELFORMAT_ARGB8888) &&
                            surface->pitch % 4 == 0;
        if (direct) {
            glPixelStorei(GL_PACK_ROW_LENGTH, surface->pitch / 4);
            glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, surface->pixels);
            // Restored to 0 so later reads use tightly packed rows.
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else {
            // Tightly packed staging: 800x600 takes 1,920,000 bytes, which SDL_ConvertPixels then
            // turns into the surface's format and pitch.
            staging_.resize(static_cast<size_t>(width_) * height_ * 4);
            glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, staging_.data());
            SDL_ConvertPixels(width_, height_, SDL_PIXELFORMAT_ARGB8888, staging_.data(), width_ * 4,
                              surface->format->format, surface->pixels, surface->pitch);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        // told_ is shared with WindowSurface, so only the first failure of either kind is printed.
        if (SDL_UpdateWindowSurface(window_) != 0 && !told_) {
            told_ = true;
            std::fprintf(stderr, "tessaloom d3d9: the software device could not show its frame: %s\n", SDL_GetError());
        }
    }

private:
    SDL_Surface* WindowSurface() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface && !told_) {
            told_ = true;
            std::fprintf(stderr, "tessaloom d3d9: the software device's window has no surface: %s\n", SDL_GetError());
        }
        return surface;
    }
    void Resize(int width, int height) {
        // Same size: the existing storage is kept.
        if (width == width_ && height == height_) return;
        if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
        if (!color_) glGenRenderbuffers(1, &color_);
        glBindRenderbuffer(GL_RENDERBUFFER, color_);
        // Zero sizes get 1x1 storage because a renderbuffer cannot be empty. width_ and height_
        // still keep the requested 0.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width > 0 ? width : 1, height > 0 ? height : 1);
        GLint previous = 0;
        // The caller's draw framebuffer binding is restored afterwards, so its binding state stays
        // valid.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
        width_ = width;
        height_ = height;
    }

    SDL_Window* window_;
    GLuint framebuffer_ = 0;
    GLuint color_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> staging_;
    bool told_ = false;
};

}  // namespace

void GlContext::ReleaseOtherApi(Api api) {
    // A context of the same API is left alone: making another one current replaces it.
    if (g_current && g_current->api() != api) {
        g_current->DoRelease();
        g_current = nullptr;
    }
}

void GlContext::MakeCurrent() {
    // The check is per thread because g_current is thread_local.
    if (g_current == this) return;
    ReleaseOtherApi(api());
    if (!DoMakeCurrent()) std::fprintf(stderr, "tessaloom d3d9: could not make a GL context current\n");
    g_current = this;
}

void GlContext::Forget(GlContext* context) {
    if (g_current == context) g_current = nullptr;
}

std::unique_ptr<GlContext> CreateSurfacelessContext(std::string* error) {
    EGLDisplay display = SurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    EGLContext context = CreateCoreContext(display, error);
    if (context == EGL_NO_CONTEXT) return nullptr;
    auto result = std::make_unique<EglContext>(display, context);
    GlContext::Forget(nullptr);
    // Leaves the new context current on the calling thread.
    result->MakeCurrent();
    return result;
}

// The message is discarded. The answer is remembered through SoftwareDisplay's statics.
bool SoftwareRendererAvailable() {
    std::string error;
    return SoftwareDisplay(&error) != EGL_NO_DISPLAY;
}

namespace {
// Plain substring search, so the words may appear anywhere in the renderer text.
bool IsSoftwareRasteriser(const std::string& glRenderer) {
    return glRenderer.find("llvmpipe") != std::string::npos || glRenderer.find("softpipe") != std::string::npos ||
           glRenderer.find("swrast") != std::string::npos;
}

const std::string& RawRendererText() {
    // Static initialisation runs once, and C++ makes concurrent first callers wait. The context
    // lives on a separate thread, so the caller's current context and its g_current are untouched.
    // The context is destroyed when the lambda's scope ends, before join returns. The text stays
    // empty if creation fails.
    static const std::string text = [] {
        std::string renderer;
        std::thread([&renderer] {
            std::string error;
            if (auto context = CreateSurfacelessContext(&error))
                if (const auto* t = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = t;
        }).join();
        return renderer;
    }();
    return text;
}
}  // namespace

std::string DescribeRenderer(const std::string& glRenderer) {
    // Drops everything from the first '/'. Example: "llvmpipe (LLVM, 256 bits)" has no '/' and
    // ends in ')', so it is cut at " (" to "llvmpipe". It is then recognised as software and
    // becomes "llvmpipe software rasteriser".
    std::string name = glRenderer.substr(0, glRenderer.find('/'));
    if (!name.empty() && name.back() == ')') {
        const size_t open = name.rfind(" (");
        // open > 0 keeps a name that would otherwise be cut to nothing.
        if (open != std::string::npos && open > 0) name.erase(open);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return "Graphics adapter";
    if (IsSoftwareRasteriser(glRenderer)) name += " software rasteriser";
    return name;
}

const std::string& RendererName() {
    // Computed once, from the once-read text.
    static const std::string name = DescribeRenderer(RawRendererText());
    return name;
}

bool RendererIsSoftware() { return IsSoftwareRasteriser(RawRendererText()); }

std::unique_ptr<GlContext> CreateSoftwareContext(SDL_Window* window, std::string* error) {
    EGLDisplay display = SoftwareDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    EGLContext context = CreateCoreContext(display, error);
    if (context == EGL_NO_CONTEXT) return nullptr;
    // SDL's own framebuffer for the window surface, never a texture one.
    if (window) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    auto result = std::make_unique<SoftwareContext>(display, context, window);
    GlContext::Forget(nullptr);
    result->MakeCurrent();
    // The rasteriser itself says what it is.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A device that passed the EGL checks can still render on hardware. Returning null destroys
    // result, and with it the context.
    if (!renderer || (!std::strstr(renderer, "llvmpipe") && !std::strstr(renderer, "softpipe") &&
                      !std::strstr(renderer, "swrast"))) {
        *error = std::string("the EGL software device renders with ") + (renderer ? renderer : "(unknown)") +
                 ", not a software rasteriser";
        return nullptr;
    }
    return result;
}

std::unique_ptr<GlContext> CreateWindowContext(SDL_Window* window, std::string* error) {
    // These are SDL's global attributes, read when SDL_GL_CreateContext runs.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // SDL makes the new context current: an EGL one must not be.
    GlContext::ReleaseOtherApi(GlContext::Api::Sdl);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        *error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
        return nullptr;
    }
    // SDL made it current behind our back.
    g_current = nullptr;
    auto result = std::make_unique<SdlContext>(window, context);
    result->MakeCurrent();
    return result;
}

}  // namespace tessaloom::d3d9
