/*
 * Makes an OpenGL context with no window by trying EGL displays in order and keeping the first on
 * which every step succeeds. candidateDisplays() gathers displays that are not yet initialised;
 * create() then takes each through initialising, binding the API, choosing a config, making a
 * context and making it current, undoing a candidate's steps before trying the next. display_ and
 * context_ are set only after the last step, so the destructor finds both or neither. The context
 * is current on the thread that called create(), and description() asks GL itself, so it belongs
 * on that thread.
 */
#include "support/headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace orvalis {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker: keep every library loaded so far (the GL driver among them) loaded
// until the process ends. The driver is unloaded at exit before the check runs, and its leaks
// would then show as "<unknown module>", which no suppression can tell from ours; pinned, they
// carry the driver's name (tests/sanitizer/lsan.supp).
void pinLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            // The main program is listed with an empty name and is skipped. RTLD_NOLOAD finds only
            // what is already in memory, so nothing new is loaded, and RTLD_NODELETE marks it to
            // stay.
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero lets the walk go on; another value would end it at this library.
            return 0;
        },
        nullptr);
}
#else
void pinLoadedLibraries() {}
#endif

// eglGetError() gives the result of the thread's latest EGL call and resets it, so this has to run
// before any cleanup call. That is why create() builds its message before eglTerminate().
std::string eglErrorText(const char *step)
{
    char code[32];
    snprintf(code, sizeof code, "0x%04x", eglGetError());
    return std::string(step) + " failed (EGL error " + code + ")";
}

// Spaces around both the list and the name make only whole words match: "EGL_EXT_platform" is not
// found in "EGL_EXT_platform_device". A null list, as from a failed query, counts as empty.
bool hasExtension(const char *list, const char *name)
{
    if (!list)
        return false;
    std::string all = std::string(" ") + list + " ";
    return all.find(std::string(" ") + name + " ") != std::string::npos;
}

// Tries every EGL device first (a real GPU), then Mesa's surfaceless platform.
std::vector<std::pair<EGLDisplay, std::string>> candidateDisplays()
{
    std::vector<std::pair<EGLDisplay, std::string>> displays;
    // Asked without a display, EGL lists what the client library itself supports; where it cannot
    // answer, the null result makes both checks below fail.
    const char *clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return displays;
    if (hasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto queryDeviceString =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (queryDevices && queryDevices(16, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                // Mesa lists its software device too; the surfaceless platform below covers it.
                const char *extensions = queryDeviceString ? queryDeviceString(devices[i], EGL_EXTENSIONS) : nullptr;
                // When the device's extensions cannot be read, the list is null and the device is
                // kept as a candidate.
                if (hasExtension(extensions, "EGL_MESA_device_software"))
                    continue;
                EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY)
                    displays.emplace_back(display, "EGL device");
            }
        }
    }
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY)
            displays.emplace_back(display, "Mesa surfaceless");
    }
    return displays;
}

}  // namespace

// The context is released from the calling thread first, because EGL puts off destroying a context
// while it is current.
HeadlessGl::~HeadlessGl()
{
    if (display_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_)
            eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }
}

bool HeadlessGl::create()
{
    auto displays = candidateDisplays();
    if (displays.empty()) {
        error_ = "no EGL device and no Mesa surfaceless platform (install libegl-mesa0 and libgl1-mesa-dri)";
        return false;
    }
    for (auto &[display, platform] : displays) {
        EGLint major = 0, minor = 0;
        // A display that failed to initialise has nothing to terminate, unlike in the later
        // failures.
        if (!eglInitialize(display, &major, &minor)) {
            error_ = platform + ": " + eglErrorText("eglInitialize");
            continue;
        }
        // The bound API is per-thread state and starts as OpenGL ES; eglCreateContext() below
        // makes a context for whichever API is bound.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            error_ = platform + ": " + eglErrorText("eglBindAPI(OpenGL)");
            eglTerminate(display);
            continue;
        }
        // The surface type is given as 0 because leaving it out would ask for window support by
        // default.
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                           EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_SURFACE_TYPE, 0, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configCount = 0;
        // eglChooseConfig() also succeeds when nothing matches, so the count has to be checked as
        // well.
        if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount == 0) {
            // Some drivers only list configs with a pbuffer bit; any will do, nothing is drawn to a surface.
            const EGLint anyConfig[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            if (!eglChooseConfig(display, anyConfig, &config, 1, &configCount) || configCount == 0) {
                error_ = platform + ": no OpenGL-capable EGL config";
                eglTerminate(display);
                continue;
            }
        }
        // Immediate mode and the fixed-function texture enable need the compatibility profile.
        const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT) {
            error_ = platform + ": " + eglErrorText("eglCreateContext(compatibility profile)");
            eglTerminate(display);
            continue;
        }
        // This succeeds only where the driver allows a context without surfaces. There is then no
        // default framebuffer to draw into.
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            error_ = platform + ": " + eglErrorText("eglMakeCurrent without a surface");
            eglDestroyContext(display, context);
            eglTerminate(display);
            continue;
        }
        // From here the destructor owns the display and context; the clean-up above covers only
        // candidates that failed.
        display_ = display;
        context_ = context;
        platform_ = platform;
        // Drops the message an earlier candidate may have left, so error() is empty after success.
        error_.clear();
        pinLoadedLibraries();
        return true;
    }
    // error_ still holds the failure of the last candidate tried.
    return false;
}

std::string HeadlessGl::description() const
{
    if (!context_)
        return "no OpenGL context";
    auto text = [](GLenum name) {
        const GLubyte *value = glGetString(name);
        return value ? std::string(reinterpret_cast<const char *>(value)) : std::string("?");
    };
    return platform_ + ": " + text(GL_RENDERER) + " (OpenGL " + text(GL_VERSION) + ")";
}

}  // namespace orvalis
