/*
 * stitch_frames: a host of the Orvalis engine in plain C. It makes its own headless OpenGL
 * context with EGL, loads a stitching project and one video per camera, stitches the first
 * N frames into an H.264 video, and says in words which call failed, if one does.
 *
 *   stitch_frames [-s WxH] PROJECT OUT.mp4 FRAMES VIDEO...
 */
#include <OrvalisEngine.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Turns a project file and one video per camera into a single stitched video, reporting the first
   failure on standard error. The command line is checked first, then the library version, and only
   then is a GL context made, because the decoder table and the engine need one that is current.
   The stitching step opens the inputs, loads the project and opens the encoder, then for each
   frame decodes every camera, renders into one texture and encodes what was rendered. The entry
   point tears down the engine and decoders whether or not stitching succeeded. */
#define MAX_CAMERAS 64

/* Returns 1 so that a caller can print and leave with a single return statement; that value
   becomes the exit status. */
static int fail(const char *what)
{
    fprintf(stderr, "stitch_frames: %s\n", what);
    return 1;
}

/* The engine takes video paths as UTF-16; this converts UTF-8 (no validation beyond the lengths). */
static char16_t *utf16(const char *text)
{
    /* One unit per input byte plus the terminator is enough: a sequence of one to three bytes
       gives one unit, and only a full four-byte one gives two. The caller frees the result. */
    size_t length = strlen(text), out = 0;
    char16_t *wide = malloc((length + 1) * sizeof *wide);
    const unsigned char *s = (const unsigned char *)text;
    if (!wide)
        return NULL;
    while (*s) {
        unsigned long c = *s++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        /* Strips the length bits from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two
           or three continuation bytes. */
        if (extra)
            c &= 0x3F >> extra;
        /* A sequence cut short stops here, and since the zero terminator is not a continuation
           byte, the read cannot run past the end. */
        while (extra-- > 0 && (*s & 0xC0) == 0x80)
            c = (c << 6) | (*s++ & 0x3F);
        /* Code points beyond 16 bits become a surrogate pair: F0 9F 98 80 decodes to 0x1F600, less
           0x10000 is 0xF600, giving D83D and then DE00. */
        if (c >= 0x10000) {
            c -= 0x10000;
            wide[out++] = (char16_t)(0xD800 + (c >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        wide[out++] = (char16_t)c;
    }
    wide[out] = 0;
    return wide;
}

/* A surfaceless context on Mesa (llvmpipe without a GPU), else the default display. */
static int makeContext(void)
{
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL))
        return fail("no EGL display (is libegl-mesa0 installed?)");
    /* EGL's current API starts as OpenGL ES, so this must come before eglCreateContext for a
       desktop context. */
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("EGL cannot bind the OpenGL API");
    /* Surface type 0: any config, since nothing is drawn to a surface. */
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    /* eglChooseConfig succeeds even when nothing matches, hence the separate test of count. */
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0)
        return fail("no OpenGL-capable EGL config");
    /* The engine draws with the compatibility profile. */
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return fail("cannot create an OpenGL compatibility context");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return fail("cannot make the context current without a surface");
    return 0;
}

static const char *loadResultText(int32_t result)
{
    switch (result) {
    case ENG_LOAD_OK: return "loaded";
    case ENG_LOAD_WIDE_OVERLAP: return "loaded (the cameras overlap widely)";
    case ENG_LOAD_COUNT_MISMATCH: return "the project describes another number of images, or is unreadable or malformed";
    case ENG_LOAD_BAD_PITCH: return "an image's pitch exceeds 20 degrees";
    case ENG_LOAD_BAD_LENS: return "an image's lens type is neither circular (2) nor full-frame (3) fisheye";
    case ENG_LOAD_BAD_KIND: return "the project's name ends neither in .pts nor in .pto";
    case ENG_LOAD_NO_MEMORY: return "out of memory for the rig";
    default: return "unknown load result";
    }
}

/* Needs a current GL context, a started media platform and a decoder table of n slots, with n at
   most MAX_CAMERAS. Returns 0, or 1 after printing the reason. */
static int stitchFrames(const char *project, const char *output, int frames, int width, int height, int n,
                        char **videos)
{
    char message[512];
    for (int i = 0; i < n; ++i) {
        char16_t *path = utf16(videos[i]);
        if (!path)
            return fail("out of memory");
        initDecoder(path, i);
        free(path);
        /* initDecoder returns nothing, so a width that is not positive is how a failed open shows. */
        if (getVideoWidth(i) <= 0) {
            snprintf(message, sizeof message, "camera %d: the engine cannot decode %s", i, videos[i]);
            return fail(message);
        }
    }
    eng_init();
    eng_setInOutput(width, height);
    int32_t order[MAX_CAMERAS];
    int32_t result = eng_load(project, n, order);
    if (result != ENG_LOAD_OK && result != ENG_LOAD_WIDE_OVERLAP) {
        snprintf(message, sizeof message, "eng_load(%s) returned %d: %s", project, (int)result, loadResultText(result));
        return fail(message);
    }

    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);

    char16_t *outputPath = utf16(output);
    if (!outputPath)
        return fail("out of memory");
    /* The frame rate comes from decoder 0, so the videos must already be open; the null source
       leaves the file without sound. */
    int32_t opened = initEncoder(outputPath, width, height, 1, ENCODER_H264, NULL, 0.0f, false);
    free(outputPath);
    if (opened != 0) {
        snprintf(message, sizeof message, "initEncoder could not open %s for %dx%d H.264", output, width, height);
        return fail(message);
    }

    /* [luma 0..n-1, chroma 0..n-1, output] */
    uint32_t textures[2 * MAX_CAMERAS + 1];
    /* With n = 2, entries 0 and 1 are luma, 2 and 3 chroma, and 4 the output. */
    textures[2 * n] = target;
    for (int frame = 0; frame < frames; ++frame) {
        for (int i = 0; i < n; ++i) {
            textures[i] = getNextFrame(i, &textures[n + i], false);
            /* One camera running out ends the whole run as a failure, even if the others have
               frames left. */
            if (textures[i] == 0) {
                snprintf(message, sizeof message, "camera %d has no frame %d (its video ended)", i, frame);
                return fail(message);
            }
        }
        eng_render(textures, LAYOUT_MONO, 1.0f);
        /* encode reads the framebuffer that eng_render left bound, so nothing may bind another
           between the two calls. */
        if (!encode()) {
            snprintf(message, sizeof message, "the encoder refused frame %d", frame);
            return fail(message);
        }
    }
    /* Zero means success here, unlike encode. This must precede deleteEncoder, which removes a
       file that was not finalised. */
    if (finalizeEncode() != 0)
        return fail("the encoder could not complete the output file");
    deleteEncoder();
    glDeleteTextures(1, &target);
    printf("stitched %d frames of %d cameras into %s (%dx%d)\n", frames, n, output, width, height);
    return 0;
}

int main(int argc, char **argv)
{
    int width = 1024, height = 512;
    if (argc > 2 && strcmp(argv[1], "-s") == 0) {
        if (sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width % 2 || height % 2)
            return fail("-s wants WxH, both even");
        /* Shifts the arguments so that PROJECT is argv[1] with or without -s: seven arguments
           after the program name, two of them the size option, take argc from 8 to 6 and leave n =
           2 videos. */
        argc -= 2;
        argv += 2;
    }
    if (argc < 5) {
        fprintf(stderr, "usage: stitch_frames [-s WxH] PROJECT OUT.mp4 FRAMES VIDEO...\n");
        return 2;
    }
    const int frames = atoi(argv[3]);
    const int n = argc - 4;
    /* Also catches text that is not a number, for which atoi gives 0. */
    if (frames <= 0)
        return fail("FRAMES must be a positive count");
    if (n > MAX_CAMERAS)
        return fail("too many cameras for this example");

    /* The header this host was built with against the library it loaded. */
    const int32_t library = getEngineVersion();
    printf("header %s, library %d.%d.%d\n", ORVALIS_ENGINE_VERSION_STRING, (int)(library / 10000),
           (int)(library / 100 % 100), (int)(library % 100));
    /* Dropping the last two digits ignores the patch number: 0.1.0 is 100 and 0.1.3 is 103, both
       giving 1, while 0.2.0 gives 2 and is refused. */
    if (library / 100 != ORVALIS_ENGINE_VERSION / 100)
        return fail("the library's version does not match the header's");

    if (makeContext() != 0)
        return 1;
    if (startDecoder() < 0)
        return fail("startDecoder: the media platform did not start");
    initDecoders(n);
    int status = stitchFrames(argv[1], argv[2], frames, width, height, n, argv + 4);
    /* Runs while the context is still current, as releasing GL objects requires. */
    eng_clean();
    deleteDecoders();
    closeDecoder();
    return status;
}
