/*
 * OrvalisEngine: a 360-degree video stitching engine behind a flat C interface.
 *
 * The host owns the OpenGL context (compatibility profile) and calls every function
 * from the thread on which that context is current. Typical order:
 *
 *   startDecoder();                          start the media platform
 *   initDecoders(n);                         load GL entry points, make n decoder slots
 *   initDecoder(path_i, i);                  open one video per camera
 *   eng_init(); eng_setInOutput(w, h);       build the engine's GL objects, set output size
 *   eng_load("rig.pto", n, order);           read the project, lay out the rig
 *   initEncoder(...);                        optional: open an output file
 *   per frame: getNextFrame(i, ...) for every camera; eng_render(...); encode();
 *   finalizeEncode(); deleteEncoder(); eng_clean(); deleteDecoders(); closeDecoder();
 *
 * Conventions: times at this interface are seconds (float); wide strings are
 * zero-terminated UTF-16 (char16_t); GL object names are uint32_t. Texture name 0
 * means "no frame". Nothing here allocates memory that the host must free, except
 * the texture returned by getRawImageFromVideoAtTime.
 */
#ifndef ORVALIS_ENGINE_H
#define ORVALIS_ENGINE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

/* Version of this header; getEngineVersion gives the loaded library's, encoded the same way
   (major * 10000 + minor * 100 + patch). The build reads the version from these lines. */
#define ORVALIS_ENGINE_VERSION_MAJOR 0
#define ORVALIS_ENGINE_VERSION_MINOR 1
#define ORVALIS_ENGINE_VERSION_PATCH 0
#define ORVALIS_ENGINE_VERSION_STRING "0.1.0"
#define ORVALIS_ENGINE_VERSION \
    (ORVALIS_ENGINE_VERSION_MAJOR * 10000 + ORVALIS_ENGINE_VERSION_MINOR * 100 + ORVALIS_ENGINE_VERSION_PATCH)

/* The library is built with hidden visibility; only these declarations are exported. */
#define ORVALIS_VISIBILITY __attribute__((visibility("default")))

#ifdef __cplusplus
#define ORVALIS_API extern "C" ORVALIS_VISIBILITY
#else
#define ORVALIS_API extern ORVALIS_VISIBILITY
#endif

/* Results of eng_load. */
#define ENG_LOAD_OK 0             /* loaded */
#define ENG_LOAD_WIDE_OVERLAP 1   /* loaded; the cameras' longitude spans add up to more than 756 degrees */
#define ENG_LOAD_COUNT_MISMATCH 2 /* wrong number of images, unreadable or malformed project */
#define ENG_LOAD_BAD_PITCH 3      /* an image's pitch exceeds 20 degrees */
#define ENG_LOAD_BAD_LENS 4       /* an image's lens type is neither 2 (circular) nor 3 (full frame) */
#define ENG_LOAD_BAD_KIND 5       /* the path ends neither in "pts" nor in "pto" */
#define ENG_LOAD_NO_MEMORY 6      /* memory for the rig or a remap table could not be obtained */

/* Values a project may give; outside these eng_load returns ENG_LOAD_COUNT_MISMATCH (malformed) and keeps
   the previous rig. Image width and height: 1 to 65536 pixels. Yaw and roll: -720 to 720 degrees. Pitch:
   -20 to 20 degrees (else ENG_LOAD_BAD_PITCH). Field of view v: 1 to 720 degrees. Distortion a, b, c: -10
   to 10. Shift d: at most the image width either way; e: at most the image height. A circular crop must
   have an area, overlap its image and lie within four image sides of it. Photometry (.pto): Eev and E
   within -64 to 64, Er and Eb above 0 and below 64, the vignetting polynomial between 0.01 and 64 at the
   centre and the edge with its centre moved at most the image size, and an EMoR response (Rt0, Ra..Re)
   whose curve falls by at most a quarter of the range. Values copied from another image or the default
   lens are held to the same ranges. Numbers are plain decimals ended by a space, a comma or the line's end: no
   infinity, NaN, hexadecimal or letters run on. A project file is refused (ENG_LOAD_COUNT_MISMATCH) when it is
   larger than 4 MiB, when a line is longer than 4095 characters or holds a NUL byte, or when an image line is
   repeated word for word (the same image twice); a directory, FIFO, device or socket is read as an unreadable
   file, without waiting on it. A rig of more than 256 cameras returns ENG_LOAD_NO_MEMORY. */

/* Modes of eng_setExposureMode. */
#define EXPOSURE_NONE 0
#define EXPOSURE_PROJECT 1
#define EXPOSURE_GAINS 2

/* Kernels of eng_setInterpolation. */
#define INTERPOLATION_BILINEAR 0 /* two taps a side */
#define INTERPOLATION_BICUBIC 1  /* Catmull-Rom, four taps a side */
#define INTERPOLATION_LANCZOS3 2 /* Lanczos-3, six taps a side (eng_renderCpu's half-size chroma: Catmull-Rom) */

/* Seams of eng_setSeams. */
#define SEAMS_BLEND 0 /* the cameras feathered into each other across the band */
#define SEAMS_FLOW 1  /* a near thing seen by both cameras drawn once, from the displacement between them (eng_renderCpu) */
#define SEAMS_AUTO 2  /* SEAMS_FLOW where a lens sits off the rig centre, else SEAMS_BLEND (the default) */

/* Output layouts of eng_render. */
#define LAYOUT_MONO 0
#define LAYOUT_SIDE_BY_SIDE 1
#define LAYOUT_TOP_BOTTOM 2
#define LAYOUT_VIEW1 3
#define LAYOUT_VIEW2 4

/* Output types of encodersAvailable and initEncoder. */
#define ENCODER_H264 0
#define ENCODER_WMV1 1
#define ENCODER_NV12 2
#define ENCODER_HEVC 3        /* HEVC Main, 8-bit 4:2:0 (x265) */
#define ENCODER_HEVC_MAIN10 4 /* HEVC Main10, 10-bit 4:2:0 */

/* Frames an encoder takes (setEncoderInput). */
#define ENCODER_INPUT_RGB32 0 /* read back from the bound framebuffer by encode() */
#define ENCODER_INPUT_NV12 1  /* given in memory to encodeFrame() */

/* Colour matrices of eng_setCameraColour, getVideoColour and setOutputColour. COLOUR_AUTO: for a camera, the
   default (BT.601 limited range); for the output, BT.709 from 1280 wide or more than 576 high, else BT.601. */
#define COLOUR_AUTO 0
#define COLOUR_BT601 1
#define COLOUR_BT709 2
#define COLOUR_BT2020 3 /* non-constant luminance */

/* Transfers of getVideoColour and setOutputColour. PQ and HLG values are passed through as coded (not tone-mapped). */
#define TRANSFER_SDR 0
#define TRANSFER_PQ 1
#define TRANSFER_HLG 2

/* Encoder options of setEncoderOptions. */
typedef struct OrvalisEncoderOptions {
    const char *encoder; /* FFmpeg's encoder name ("libx264", "hevc_nvenc"), or null/"" for the machine's first */
    int32_t crf;         /* constant quality (x264/x265 CRF, else the encoder's own quality scale); -1 for none */
    int64_t bitRate;     /* average bits per second; 0 for none (with crf -1 too: the quarter bit per pixel) */
    const char *preset;  /* the encoder's preset name, or null/"" for the fast default */
    int32_t gop;         /* frames between key frames; 0 for the encoder's default */
    int32_t bFrames;     /* 1 allows B-frames, 0 makes none; either way without the zero-latency tuning */
} OrvalisEncoderOptions;

/* One camera frame in memory, NV12: luma rows of lumaStride bytes, then half-height rows of interleaved
   U, V bytes (chromaStride bytes each), both top row first. */
typedef struct OrvalisFrame {
    const uint8_t *luma;
    const uint8_t *chroma;
    int32_t width, height;
    int32_t lumaStride, chromaStride;
} OrvalisFrame;

/* ---- Engine: project load and per-frame stitching ---------------------------------- */

/* Builds the engine's programs and GL objects and empties the rig. Needs initDecoders first (GL entry points). */
ORVALIS_API void eng_init(void);
/* on 1: from the next eng_render on, every eng_render times its GPU passes with GL timestamp queries (OpenGL 3.3
   or ARB_timer_query; without them nothing is counted) and reads them back after its glFinish; 0 stops and
   forgets the figures. No result, no failure. */
ORVALIS_API void eng_setProfiling(int32_t on);
/* The GPU time of pass (0 clear, 1 remap, 2 mipmap generation, 3 projection into the output, 4 gap fill, 5 output
   turn, 6 the whole frame; a pass sums over the cameras) per profiled frame: its name, mean and worst in
   milliseconds, and the frames counted (0 before any). Returns 1 with the non-null outputs written, 0 for another
   pass index (outputs untouched). */
ORVALIS_API int32_t eng_getPassProfile(int32_t pass, const char **name, double *meanMs, double *worstMs,
                                       int32_t *frames);
/* defer 1: the next eng_init compiles no shader; each program is compiled and linked at the first eng_render,
   eng_estimateGains or turn that draws with it (a host rendering only with eng_renderCpu compiles none).
   0 (default): eng_init builds them all. Takes effect at the next eng_init; no result, no failure. */
ORVALIS_API void eng_deferPrograms(int32_t defer);
/* Sets the output texture size used by the next eng_render (default 4096 x 2048); may be called at any time. */
ORVALIS_API void eng_setInOutput(int32_t width, int32_t height);
/* Loads a .pts or .pto project for expectedCount cameras; writes their yaw order into order (expectedCount ints)
   on results 0 and 1. Returns one of the ENG_LOAD_ codes. */
ORVALIS_API int32_t eng_load(const char *path, int32_t expectedCount, int32_t *order);
/* Why the last eng_load did not load, in words naming the file's line and the value refused, the image count,
   the file's size or kind, or the memory ("line 7: \"inf\" is not a plain decimal number that fits"); "" after a
   load that succeeded. Valid until the next eng_load. */
ORVALIS_API const char *eng_loadErrorText(void);
/* Turns the whole panorama by yaw, pitch and roll in degrees, as a project's y, p and r place one image: the rig
   turned as a camera with these angles would be. Positive yaw moves the scene right (to larger longitudes),
   positive pitch moves what lay straight ahead up, positive roll turns the scene clockwise about the direction
   straight ahead, seen looking along it (what lay to the right moves down). The next eng_load composes it into
   every camera's orientation, so eng_render, eng_renderCpu, the seams and the masks all follow it at no cost per
   frame; a call made before eng_load takes effect at that load, one made after it at the next load. It stays
   until changed. 0, 0, 0 (the default) leaves every camera's angles exactly as the project gives them; a
   non-finite angle is ignored and the orientation stays as it was. */
ORVALIS_API void eng_setOrientation(double yaw, double pitch, double roll);
/* Turns the finished output by yaw, pitch and roll in degrees, in eng_setOrientation's convention (the same angles
   show the same view), for the next eng_render and eng_renderCpu: cheap to change every frame, as the stitch is
   resampled once through the turn (each view of a stereo layout on its own) and no table or map is rebuilt. Unlike
   eng_setOrientation it cannot fill what the rig's layout left out, and it costs that one resampling per frame.
   0, 0, 0 (the default) renders exactly as without it; a non-finite angle is ignored and the turn stays. */
ORVALIS_API void eng_setOutputRotation(double yaw, double pitch, double roll);

/* Places every lens metres out from the rig centre along its optical axis (the common case of a ring or a
   dual-lens camera), for the cameras whose position neither eng_setCameraPosition nor the project (TrX, TrY,
   TrZ) gives. 0 (the default) leaves them at the centre; a value that is negative, above 10 or not finite is
   ignored. Takes effect at the next eng_load, for eng_render and eng_renderCpu alike; stays until changed. */
ORVALIS_API void eng_setRigRadius(double metres);
/* Places camera index (project order, 0..255; others ignored) at x, y, z metres from the rig centre, in the
   rig's frame before eng_setOrientation turns it: x to the right of longitude 0, y up, z forward towards
   longitude 0, the frame in which a .pto's TrX, TrY, TrZ are read. It wins over the project and the rig radius.
   A value that is not finite or beyond 10 m ignores the call. Takes effect at the next eng_load. */
ORVALIS_API void eng_setCameraPosition(int32_t camera, double x, double y, double z);
/* The stitching distance in metres: the remap maps each output direction to the scene point that far from the
   rig centre and from there into each camera from where it sits, which joins a scene at that distance exactly.
   0 or +infinity (the default) is a scene far away: with it, or with every lens at the centre, the remap is
   that of a rig without positions, bit for bit (eng_renderCpu's default seams differ with lenses off the centre:
   eng_setSeams). Values below 0.1 or NaN are ignored. Takes effect at the next
   eng_load. */
ORVALIS_API void eng_setStitchDistance(double metres);
/* Follows the scene's distance at each seam from this frame's cameras in memory (frames[0..n-1], as for
   eng_renderCpu): in a band of 3 degrees either side of the seam between two neighbours, at least one of them off
   the centre, it searches the distance (25 cm to far) at which their pictures agree best; a reliable estimate
   (texture enough, one distance clearly best) moves the seam's distance half of the way there (the first one
   after eng_load all of it), and the two cameras' remap tables are rebuilt, uploaded when a GL context is
   current, once it moved by more than 1/200 of an inverse metre. The distance passes smoothly from one seam to
   the next across the stretch a camera covers alone. Call it every frame or every few; a still scene keeps its
   tables. Returns the number of seams measured reliably, 0 with nothing changed for no frames, a rig of fewer
   than two cameras or lenses all at the centre, and -1 when a table could not be built (no memory). */
ORVALIS_API int32_t eng_followSeamDistances(const OrvalisFrame *frames);
/* The distance in metres at which the seam between camera index (project order) and the next camera in yaw is
   joined: the host's (eng_setStitchDistance) or the followed one; 0 for far away, -1 for a bad index. */
ORVALIS_API float eng_getSeamDistance(int32_t camera);

/* Stitches one frame: textures = [luma 0..n-1, chroma 0..n-1, output]; layout is a LAYOUT_ value;
   verticalScale 1 puts +90 degrees latitude at row 0, -1 mirrors vertically. Leaves the engine's framebuffer bound. */
ORVALIS_API void eng_render(const uint32_t *textures, int32_t layout, float verticalScale);
/* followOutput 1: resample every camera into an intermediate sized to the output (at least the output's pixel
   density over the camera's longitude and latitude range, capped by GL_MAX_TEXTURE_SIZE and budgetMegabytes,
   0 or less for 512); 0 (default): the fixed 2048 x 2048 intermediate. Takes effect at the next eng_render. */
ORVALIS_API void eng_setIntermediateSizing(int32_t followOutput, int32_t budgetMegabytes);
/* The kernel with which eng_render and eng_renderCpu read the cameras' frames: an INTERPOLATION_ value
   (default INTERPOLATION_BILINEAR); other values are ignored. Takes effect at the next render. */
ORVALIS_API void eng_setInterpolation(int32_t kernel);
/* What eng_render and eng_renderCpu do to the cameras' values, in linear light before blending: EXPOSURE_NONE
   (default) nothing, EXPOSURE_PROJECT the project's exposure, white balance, vignetting and response,
   EXPOSURE_GAINS the gains of eng_setCameraGains. */
ORVALIS_API void eng_setExposureMode(int32_t mode);
/* Linear-light gains of camera index (project order) for EXPOSURE_GAINS; values outside (0, 64] are ignored. */
ORVALIS_API void eng_setCameraGains(int32_t camera, float red, float green, float blue);
/* Estimates per-camera, per-channel gains from the overlaps of this frame (textures as for eng_render, the output
   name unused) into gains[3 n] (red, green, blue per camera, scaled so that the matched rig keeps the cameras'
   mean brightness as shot, per channel); returns the number of overlaps used, 0 when
   none could be measured (gains then all 1). Draws into the engine's framebuffer only. */
ORVALIS_API int32_t eng_estimateGains(const uint32_t *textures, float *gains);
/* As eng_estimateGains, from the cameras' frames in memory (frames[0..n-1], any size), making no GL call; 0 with
   gains all 1 also when a frame is missing or malformed. */
ORVALIS_API int32_t eng_estimateGainsCpu(const OrvalisFrame *frames, float *gains);
/* Says what camera index's NV12 is coded in (matrix COLOUR_BT601, _BT709 or _BT2020; fullRange 1 for 0..255,
   0 for 16..235) for eng_render, eng_renderCpu, both gain estimates and draw; COLOUR_AUTO (or an unknown matrix)
   gives the default, BT.601 limited range. initDecoder and initDecoderTrack into slot i describe camera i from
   the file's tags (untagged: BT.709 for HD pictures, else BT.601); a host that maps videos to cameras in another
   order, or uploads frames itself, calls this after them. Indices outside 0..255 are ignored. */
ORVALIS_API void eng_setCameraColour(int32_t camera, int32_t matrix, int32_t fullRange);
/* Chooses how the output is coded from now on: matrix COLOUR_AUTO (default), COLOUR_BT601 or COLOUR_BT709
   (always limited range), for eng_renderCpu's NV12 and the RGB frames initEncoder's encoders convert; transfer
   (TRANSFER_SDR default, or TRANSFER_PQ / TRANSFER_HLG for footage passed through) is what the file is tagged
   with. Other values leave that part unchanged. */
ORVALIS_API void setOutputColour(int32_t matrix, int32_t transfer);
/* Releases the rig and every GL object of eng_init; harmless when repeated. */
ORVALIS_API void eng_clean(void);
/* Allows the engine count threads (the caller's included) for eng_renderCpu and eng_load; default 1, no thread of its own. */
ORVALIS_API void eng_setThreads(int32_t count);
/* Stitches one frame on the CPU: frames[0..n-1] per camera, out = NV12 of the eng_setInOutput size (top row
   first, the picture encode() would read after eng_render with the same layout and verticalScale), limited range
   in the output's matrix (setOutputColour; by default BT.709 from 1280 wide or more than 576 high). The first
   call, and any after the rig, size, layout or frame sizes change, builds its map, reading the remap tables
   back from GL when a context is current (else computing them); every other call makes no GL call. Returns 1,
   or 0 (out untouched) without a loaded rig (before eng_load, after eng_clean or a load that failed), for a
   missing frame, an odd size, an output above 16384 x 16384 pixels in all, more than 16 cameras or no memory. */
ORVALIS_API int32_t eng_renderCpu(const OrvalisFrame *frames, int32_t layout, float verticalScale, uint8_t *out);
/* Builds the CPU stitch's map for frames shaped as shapes (cameraCount of them: width, height and both strides; the
   plane pointers are not read) at this layout and vertical scale, so that the next eng_renderCpu of frames so shaped
   starts without building it. Needs no GL context: it may run on a thread of the host's while the host opens its
   decoders, as long as no other engine export runs until it returns. Returns 1 when the map is there, 0 where
   eng_renderCpu would refuse (no rig, output too large or of odd size, out of memory). */
ORVALIS_API int32_t eng_prepareCpu(const OrvalisFrame *shapes, int32_t layout, float verticalScale);
/* Turns an NV12 picture of the eng_setInOutput size that eng_renderCpu stitched with no output rotation set, in,
   into out by the rotation eng_setOutputRotation set now, as eng_renderCpu would have turned it (the same layout
   and verticalScale), on eng_setThreads' threads; a host that measures each frame's turn from the unturned stitch
   renders, measures and turns without stitching twice. With no rotation set out is a copy of in. Returns 1, or 0
   (out untouched) for a null or overlapping picture, an odd size, an unknown layout or a verticalScale of 0 or not
   finite. */
ORVALIS_API int32_t eng_turnPictureCpu(const uint8_t *in, uint8_t *out, int32_t layout, float verticalScale);
/* As eng_turnPictureCpu, but by yaw, pitch and roll in degrees (eng_setOutputRotation's convention) given here,
   whatever eng_setOutputRotation set, and on threads of its own (as many as eng_setThreads allows): it may run on a
   host thread while eng_renderCpu stitches the next frame on another, so a frame's turn overlaps the next stitch.
   eng_setInOutput, eng_setThreads, eng_load and eng_clean must not run meanwhile; calls of it from two threads
   run one after the other. Returns 1, or 0 (out untouched) as eng_turnPictureCpu does and for an angle not
   finite. */
ORVALIS_API int32_t eng_turnPictureCpuBy(const uint8_t *in, uint8_t *out, int32_t layout, float verticalScale,
                                         double yaw, double pitch, double roll);
/* How eng_renderCpu joins the cameras at the seams of the mono layout (verticalScale 1 or -1). SEAMS_BLEND feathers
   them. SEAMS_FLOW measures, 28 degrees either side of each seam and within 70 degrees of latitude, the displacement
   along the rows between the two cameras' pictures at a quarter of the output's size (a window search, on the
   stitch's threads: it sets OpenCV's own thread count to 0), and where a near thing needs it makes the 20 degrees
   either side of the seam again from both cameras, each moved so that the thing is drawn once: where the rig centre
   sees it in the middle (with the lenses' positions known, across the rows too; else half way between the two
   views), passing to each camera's own view at the band's edges. Where the displacement is below 8 output pixels,
   no displacement matches nearly as well (what lies at the seam's distance needs none, however it repeats), the
   match is not unique along the row (a repeating pattern), there is no texture, the moving patch is smaller than
   a near thing or the two cameras' displacements disagree, the feathered picture stays, bit for bit. The
   first frame after the stitch's map is made (a new rig, output size, layout or frame size) measures every seam;
   after it, one seam in turn every other frame (used from the next frame on), and each holds its displacement
   until its next turn, changing a pixel's only when the new one differs by a tenth of a measured pixel: a still
   scene gives the same picture frame after frame. SEAMS_AUTO (the default) is SEAMS_FLOW
   when a lens sits off the rig centre (eng_setRigRadius, eng_setCameraPosition or the project), else SEAMS_BLEND.
   Other values are ignored; eng_render always feathers. Takes effect at the next eng_renderCpu. Where flow is made
   around a few near things, it costs a fifth to two fifths of the feathered stitch's time again at 3840 x 1920
   (about as much again as the stitch where near things fill every band). */
ORVALIS_API void eng_setSeams(int32_t mode);
/* Whether eng_renderCpu is likely the faster stitch here: 1 when the current GL renderer is a software one
   (llvmpipe, softpipe, swrast) or there is no GL context, else 0. */
ORVALIS_API int32_t eng_preferCpu(void);

/* ---- Rig motion and stabilisation ---------------------------------------------------- */

/* Modes of eng_stabiliseRotations. */
#define STABILISE_NONE 0   /* no turn: the footage as shot */
#define STABILISE_LOCK 1   /* every frame shows the first frame's view (heading and horizon) */
#define STABILISE_SMOOTH 2 /* the view follows the rig's smoothed motion: a pan stays, the shake goes */

/* Feeds the next frame of an analysis pass: gray is a width x height luma equirect of the unturned stitch (rows
   from latitude +90 down, stride bytes apart; width twice height, e.g. 1024 x 512). Writes to angles[3] the rig's
   turn since the first frame fed, as eng_setOrientation's yaw, pitch and roll in degrees (the first frame: 0, 0,
   0), measured from far features against the last key frame so it does not drift, and robust to a near subject
   moving on its own. A picture wider than 1280 is first reduced by area to about 1024 wide, which is all the
   tracking needs (so the unturned stitch itself may be fed). Returns the number of features that agreed (1 or more), 0 when the turn could not be measured
   (angles then hold the last measured turn), -1 for a null pointer or a size under 32 x 16 (nothing written). */
ORVALIS_API int32_t eng_trackRotation(const uint8_t *gray, int32_t width, int32_t height, int32_t stride,
                                      double *angles);
/* Forgets the frames eng_trackRotation was fed: the next one is a first frame again. */
ORVALIS_API void eng_resetRotationTrack(void);
/* Results of eng_readCameraOrientation below 1. */
#define ORIENTATION_NONE 0          /* the file records no orientation (no GPMF track, or no CORI in it) */
#define ORIENTATION_NO_FILE (-1)    /* the file does not open as media */
#define ORIENTATION_BAD_DATA (-2)   /* its GPMF track is malformed */
#define ORIENTATION_BAD_ARGUMENT (-3)

/* Reads the orientation the camera recorded in the video file at path (UTF-8): the CORI quaternions of its GPMF
   metadata track, levelled by its first GRAV gravity vector when it has one. Writes for frames 0..frameCount-1,
   at times i / frameRate seconds, the camera's attitude into attitudes[3 frameCount] as eng_trackRotation writes
   it (against a level world with gravity, else against the record's first orientation), ready for
   eng_stabiliseRotations. Returns frameCount, or an ORIENTATION_ code (nothing written). */
ORVALIS_API int32_t eng_readCameraOrientation(const char *path, double frameRate, int32_t frameCount,
                                              double *attitudes);
/* From count attitudes (yaw, pitch, roll in degrees per frame, each the rig's turn as eng_trackRotation writes it
   or as a camera records it) writes into turns[3 count] the angles to give eng_setOutputRotation for each frame
   under mode (a STABILISE_ value); smoothFrames is the smoothing time of STABILISE_SMOOTH in frames (seconds times
   the frame rate; 0 keeps the footage as shot). The same attitudes always give the same turns, so segments of
   one run turned from one list match. Returns 1, or 0 (nothing written) for a null pointer, count under 1, an
   unknown mode, a negative or non-finite smoothFrames or a non-finite angle. */
ORVALIS_API int32_t eng_stabiliseRotations(const double *attitudes, int32_t count, int32_t mode,
                                           double smoothFrames, double *turns);

/* ---- Preview and panels ------------------------------------------------------------- */

/* Draws one NV12 frame (luma, chroma textures) into the bound framebuffer and viewport, turned clockwise by angle radians. */
ORVALIS_API void draw(uint32_t luma, uint32_t chroma, double angle);
/* Composes textures[0..2] side by side, each mirrored left to right, into the 3840 x 2160 texture textures[3]. */
ORVALIS_API void stitch(const uint32_t *textures);

/* ---- Decoder table: one video file per camera index ---------------------------------- */

/* Loads the GL entry points, builds the preview objects and makes a table of len empty slots (len < 0: none). */
ORVALIS_API void initDecoders(int32_t len);
/* Opens the video at path into slot index and loads its first frame; ignored without a table or outside it. */
ORVALIS_API void initDecoder(const char16_t *path, int32_t index);
/* As initDecoder, playing the file's video track `track` (0 = the first; one it lacks fails the open) and, when
   upright is 1, turning every frame by the file's display rotation (90, 180, 270 degrees) as players show it,
   width and height being the turned ones. initDecoder is initDecoderTrack(path, index, 0, 0). */
ORVALIS_API void initDecoderTrack(const char16_t *path, int32_t index, int32_t track, int32_t upright);
/* 1 when slot 0 holds a decoder whose file opened, else 0. */
ORVALIS_API int32_t canDecode(void);
/* Destroys every decoder and the table; their texture names become invalid. */
ORVALIS_API void deleteDecoders(void);
/* Frame width in pixels, or -1 for an index that holds no decoder. */
ORVALIS_API int32_t getVideoWidth(int32_t index);
/* Frame height in pixels, or -1 for an index that holds no decoder. */
ORVALIS_API int32_t getVideoHeight(int32_t index);
/* File duration in seconds (0 when the file gives none), or -1 for an index that holds no decoder. */
ORVALIS_API float getVideoDuration(int32_t index);
/* Frames per second, or -1 for an index that holds no decoder. */
ORVALIS_API float getVideoFrameRate(int32_t index);
/* Duration in seconds of the last frame read by the decoder in slot 0, or -1 without one. */
ORVALIS_API float getSingleFrameDuration(void);
/* Duration in seconds of the last frame the camera read (its span until the next frame), or -1 for a bad index. */
ORVALIS_API float getFrameDuration(int32_t index);
/* 1 when the decoder reached the end of its stream, 0 when not, -1 for an index that holds no decoder. */
ORVALIS_API int32_t isEndOfStream(int32_t index);
/* Time in seconds of the last frame fetched with getFrameAt or getNextFrame (-1 before any, and after the
   getNextFrame that meets the end of stream), or -1 for a bad index. After a getFrameAt near the end it is the
   time of the frame the textures hold. */
ORVALIS_API float getCurrTime(int32_t index);
/* 1 when the camera's file has an audio stream, else 0. */
ORVALIS_API int32_t hasAudioFile(int32_t index);
/* Seeks to time t and loads that frame; returns the luma texture and writes the chroma texture to *chroma,
   or returns 0 (nothing written) for a bad index, a failed open, t not finite or t at or past the duration. */
ORVALIS_API uint32_t getFrameAt(int32_t index, float t, uint32_t *chroma);
/* Loads the next frame (or only steps past it when skip is true); returns the luma texture and writes the chroma
   texture to *chroma, or returns 0 (nothing written) for a bad index, a failed open or after the end of stream. */
ORVALIS_API uint32_t getNextFrame(int32_t index, uint32_t *chroma, bool skip);
/* Seeks the camera to time t and loads that frame into its textures; does nothing for t not finite or at or past
   a known duration. */
ORVALIS_API void seekToTime(int32_t index, float t);
/* Reads the next frame into memory only (no texture upload) and describes it in *frame; 1 when delivered, 0 for
   a bad index, a failed open or the end of stream. The bytes stay valid until the camera's next read or seek. */
ORVALIS_API int32_t getNextFrameData(int32_t index, OrvalisFrame *frame);
/* Writes what the camera's video is coded in: *matrix a COLOUR_ value (untagged: BT.709 for HD pictures, else
   BT.601), *fullRange 1 or 0, *transfer a TRANSFER_ value (other transfers read as TRANSFER_SDR), *bitDepth the
   coded bits per sample (8, 10, ...; frames still arrive as 8-bit NV12). Returns 1, or 0 (nothing written) for an
   index that holds no decoder. Null pointers are skipped. */
ORVALIS_API int32_t getVideoColour(int32_t index, int32_t *matrix, int32_t *fullRange, int32_t *transfer,
                                   int32_t *bitDepth);
/* Describes in *frame the camera's current frame (the last one loaded or read into memory); 1, or 0 without one. */
ORVALIS_API int32_t getFrameData(int32_t index, OrvalisFrame *frame);
/* getFrameAt without textures, for a host with no GL context: seeks to time t and reads that frame into memory,
   describing it in *frame (may be null); 1, or 0 for a bad index, a failed open, t not finite or t at or past the
   duration. */
ORVALIS_API int32_t getFrameDataAt(int32_t index, float t, OrvalisFrame *frame);
/* getNextFrame with skip, without textures: steps past the next frame; 1 when one was read, 0 for a bad index, a
   failed open or the end of stream. */
ORVALIS_API int32_t skipNextFrame(int32_t index);

/* ---- Platform start-up and frame grab ------------------------------------------------- */

/* Starts the media platform; 0 or positive on success, negative on failure. Call before any decoder export. */
ORVALIS_API int32_t startDecoder(void);
/* Stops the media platform started by startDecoder. */
ORVALIS_API void closeDecoder(void);
/* Grabs the frame of the video at path at time t into a new RGB texture owned by the caller (row 0 is the
   picture's bottom row) and writes its width to *width; returns 0 (nothing written) on failure. */
ORVALIS_API uint32_t getRawImageFromVideoAtTime(const char16_t *path, float t, int32_t *width);

/* ---- Encoder ------------------------------------------------------------------------- */

/* Number of video encoders that open on this machine for ENCODER_H264, ENCODER_WMV1 or either HEVC type; 0 for
   ENCODER_NV12 and unknown types. */
ORVALIS_API int32_t encodersAvailable(int32_t type);
/* Opens the output file at path for width x height frames of an ENCODER_ type, coded (RGB input) and tagged in the
   output's matrix, primaries and transfer (setOutputColour) in limited range, MP4 and MOV written with the index
   first and HEVC in them tagged hvc1, at the frame rate of decoder 0 (halved when fullRate is 0), encoding as
   setEncoderOptions last said (a named encoder of another codec than type fails the open), with the audio of audioSource (or none) shifted earlier by audioOffset seconds,
   its AAC copied unchanged when passThrough. Returns 0 when the video file is open, 1 on failure. An audio
   source that cannot be opened (it prints "Error opening video for audio: ...") or has no audio gives a file
   without sound and still 0: encoderHasAudio tells. An encoder still open is replaced: its file is finalised
   when it holds frames, else removed. */
ORVALIS_API int32_t initEncoder(const char16_t *path, int32_t width, int32_t height, int32_t fullRate, int32_t type,
                                const char16_t *audioSource, float audioOffset, bool passThrough);
/* Sets the frame rate, numerator/denominator fps, of the encoders initEncoder opens from now on in place of decoder
   0's (fullRate 0 still halves it); 0/0 goes back to decoder 0's rate; other non-positive values are ignored. */
ORVALIS_API void setEncoderFrameRate(int32_t numerator, int32_t denominator);
/* Sets how the encoders initEncoder opens from now on encode (options as OrvalisEncoderOptions says; null goes
   back to the defaults: the machine's first encoder, a quarter bit per pixel, the fast real-time settings).
   Returns 1 when taken; 0 (nothing changed) for a named encoder that is not an H.264 or HEVC encoder that opens
   here, a negative crf or bit rate, or a negative gop. A preset the encoder does not know makes initEncoder fail. */
ORVALIS_API int32_t setEncoderOptions(const OrvalisEncoderOptions *options);
/* Writes the names of the H.264 and HEVC encoders that open here (libx264 first), comma-separated, into text
   (capacity bytes, zero-terminated, cut short when it does not fit); returns the length the whole list needs
   (without the zero), 0 when none opens. */
ORVALIS_API int32_t encoderNames(char *text, int32_t capacity);
/* Reads the bound framebuffer (bottom row first) as the next frame and writes it; 1 when accepted, else 0. */
ORVALIS_API int32_t encode(void);
/* Chooses what the next initEncoder's encoder takes: ENCODER_INPUT_RGB32 (the default) or ENCODER_INPUT_NV12
   (even sizes only); other values are ignored. */
ORVALIS_API void setEncoderInput(int32_t input);
/* Writes frame as the next frame: NV12 of the encoder's size, top row first, for ENCODER_INPUT_NV12 (RGB32 bottom
   row first otherwise); 1 when accepted, else 0. NV12 is taken as coded in the output's matrix (setOutputColour),
   which the file is tagged with. An encoder of NV12 input refuses encode(). */
ORVALIS_API int32_t encodeFrame(const uint8_t *frame);
/* Completes the output file; 0 when it was finalised, non-zero on failure or without an encoder. */
ORVALIS_API uint32_t finalizeEncode(void);
/* Destroys the encoder; a file not finalised (no finalizeEncode, or one that failed) is removed, a finalised one kept. */
ORVALIS_API void deleteEncoder(void);
/* 1 when the current encoder writes a sound stream (its audio source opened and had audio), else 0. */
ORVALIS_API int32_t encoderHasAudio(void);
/* Why writing the output file last failed, in the system's words ("No space left on device"), or "" when no
   write failed since initEncoder. Valid until the next call. */
ORVALIS_API const char *encoderErrorText(void);

/* ---- Audio synchronisation -------------------------------------------------------------- */

/* Registers count video files whose audio is to be compared; ignored while a synchroniser exists. */
ORVALIS_API void zrvAudioSync(const char16_t *const *paths, uint32_t count);
/* Reads up to seconds of every file's audio and estimates the offsets. Returns 0 (all from the full window),
   1 (some from the shorter window), -1 (some file silent or unreadable) or 103 (no files or no synchroniser). */
ORVALIS_API int32_t processAudios(float seconds);
/* How many seconds later the shared sound occurs in file index than in the earliest file (0 when unknown). */
ORVALIS_API float getAudioShiftAt(int32_t index);
/* Releases the synchroniser; harmless when there is none. */
ORVALIS_API void deleteSyncer(void);

/* ---- Messages --------------------------------------------------------------------------- */

/* Levels of the library's messages. */
#define ENG_LOG_ERROR 0 /* something failed: "Error opening input file: PATH 80070002" */
#define ENG_LOG_INFO 1  /* an object's life and other notes: "deallocated decoder" */

/* Receives one message of the library: level is an ENG_LOG_ value, message its text without a line end (valid
   during the call only), user the pointer given to eng_setLogCallback. */
typedef void (*OrvalisLogCallback)(int32_t level, const char *message, void *user);
/* Sends the library's messages to callback, called on the thread whose call produced the message, instead of to
   standard error, where each is written as one line (the default); a null callback restores standard error.
   The library never writes to standard output. */
ORVALIS_API void eng_setLogCallback(OrvalisLogCallback callback, void *user);

/* ---- Version ---------------------------------------------------------------------------- */

/* The library's version as ORVALIS_ENGINE_VERSION encodes it; a host built against another major version
   (or, before 1.0, another minor version) of the header must not use this library. */
ORVALIS_API int32_t getEngineVersion(void);

/* ---- Samples and probes ----------------------------------------------------------------- */

/* a + b. */
ORVALIS_API double Add(double a, double b);
/* a - b. */
ORVALIS_API double Subtract(double a, double b);
/* a * b. */
ORVALIS_API double Multiply(double a, double b);
/* a / b; throws std::invalid_argument("b cannot be zero!") when b is zero (C++ hosts catch it). */
ORVALIS_API double Divide(double a, double b);
/* Returns 0. */
ORVALIS_API int32_t MyFunction(void);
/* Does nothing; a host can call it to check that the library loaded. */
ORVALIS_API void testDll(void);
/* Writes the length in bytes of the current GL context's vendor string to *out (0 without one). */
ORVALIS_API void getGPU(int32_t *out);

#endif /* ORVALIS_ENGINE_H */
