#pragma once
// The rig: one Camera record per camera of the loaded project, in project (image) order.
// Angles are radians; "this camera's frame" longitudes are measured from its yaw.
// Per-view arrays are indexed 0 = mono, 1 and 2 = the two stereo views.

#include "geometry/masks.h"

#include <cstdint>
#include <vector>

namespace orvalis {

extern const double pi;  // 4 * atan(1)

constexpr int kRadiusTableSize = 4096;
constexpr double kRadiusTableStep = 1023.0;  // entry k belongs to undistorted radius k / 1023
constexpr int kViewCount = 3;

// The part of the source image that shows the scene, as the project gives it (pixels, image
// coordinates). A circular crop is the lens's visible disc: the circle centred in the rectangle
// whose diameter is its shorter side. Outside the crop, and outside the image, a camera sees
// nothing.
enum class CropShape : int32_t { None, Circle, Rectangle };
// How a camera's picture values relate to light, from the project or estimated from the overlaps:
// the render turns them into linear light (value ^ gamma, or through the EMoR curve), multiplies
// by gain and divides by the vignetting polynomial Va + Vb r^2 + Vc r^4 + Vd r^6, r measured
// from the image centre moved by vignetteCentre (pixels) over half the image diagonal. The
// defaults change nothing.
struct Photometry {
    double gain[3];            // red, green, blue, linear factors
    double vignette[4];        // Va, Vb, Vc, Vd
    double vignetteCentre[2];  // Vx, Vy, pixels
    double gamma;              // decoding exponent of the camera's response; 1 for a linear response
    // The EMoR response (a Panotools project's Rt0) with its coefficients Ra..Re: the remap
    // passes decode through its curve; gamma then is the power law that stands in for it where
    // no curve is used (kEmorGamma).
    bool emor = false;
    double emorCoefficients[5] = {0, 0, 0, 0, 0};
};

// Whether photometry changes any value.
bool changesPicture(const Photometry &photometry);

struct Crop {
    CropShape shape;
    double left;
    double right;
    double top;
    double bottom;
};

struct Camera {
    double yaw;
    double pitch;
    double roll;
    double width;   // pixels
    double height;  // pixels
    double idealRadiusLimit;    // largest undistorted radius the lens maps into the image
    double imageRadiusLimitSq;  // square of the largest distorted radius inside the image
    double centerX;  // x = X * scaleX + centerX (fraction of width)
    double centerY;  // y = Y * scaleY + centerY (fraction of height; y grows downward)
    double scaleX;
    double scaleY;   // negative: image rows run down while Y points up
    double shiftX;   // pixels as read, normalised units after the layout
    double shiftY;
    double distA;
    double distB;
    double distC;
    double angleToRadius;  // undistorted radius per radian off the optical axis
    double lonSpan;        // longitude width of the remap grid, centred on yaw
    double latMin;
    double latMax;
    double prevSoloEnd[kViewCount];
    double prevSeam[kViewCount];
    double soloStart[kViewCount];
    double soloEnd[kViewCount];
    double nextSeam[kViewCount];
    double nextSoloStart[kViewCount];
    // Own-frame longitudes of the lens's visible edges (image, crop, masks) over the rows where
    // seams are seen, within the grid's -lonSpan/2 .. +lonSpan/2; the seams are placed between
    // them. Without visibleEdgesMeasured the edges are the grid's own.
    double visibleLeft = 0;
    double visibleRight = 0;
    bool visibleEdgesMeasured = false;
    double prevGap;  // minus the yaw distance to the previous camera, in [-2pi, 0)
    double nextGap;  // yaw distance to the next camera, in (0, 2pi]
    Camera *prev;    // neighbours in ascending yaw order, cyclic, non-owning
    Camera *next;
    uint32_t remapTexture;  // GL texture of the 2048 x 2048 remap table
    double radiusTable[kRadiusTableSize];  // running maximum of the lens polynomial
    Crop crop;  // visible part of the image; shape None keeps the whole image mapping's reach
    Photometry photometry;  // identity unless the project or the host gives values
    std::vector<MaskPolygon> masks;  // the project's masks of this image (masks.h)
    // Crops of the other images of the same frame (one file, several lens circles): a pixel
    // inside one of them that lies nearer its centre than this crop's belongs to that lens.
    std::vector<Crop> sharedFrameCrops;
    // Where the lens sits and how far away its view is joined to the others (rig_geometry.h).
    // position: metres from the rig centre in the panorama's frame (right of longitude 0, up,
    // forward towards longitude 0); positionRead: the project gave it. inverseDistance: 1 / the
    // stitching distance in metres, 0 for a scene far away; seamInverseDistance: the same at the
    // seams with the previous [0] and the next [1] camera (the host's distance, or followed in the
    // bands), varying smoothly between them. All zero: the lens at the centre.
    double position[3];
    bool positionRead;
    double inverseDistance;
    double seamInverseDistance[2];
    // The distance followed at the next seam (seam_distance.h): the estimates so far, smoothed.
    bool distanceFollowed;
    double followedInverseDistance;

    // Construction generates the remap texture name and destruction deletes it, so both need
    // the host's GL context to be current. Every other field starts at zero.
    Camera();
    ~Camera();
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;
};

// The loaded rig: cameraCount records at cameras, or 0 and null.
extern int32_t cameraCount;
extern Camera *cameras;

// Lens polynomial P(r) = r * (((a r + b) r + c) r + 1 - a - b - c).
double lensPolynomial(const Camera &camera, double r);
// Whether image position (x, y), fractions of width and height, lies inside the camera's crop
// and inside the image. Always true for a camera without a crop.
bool insideCrop(const Camera &camera, double x, double y);
// Whether the camera's remap table marks texels it does not show (kHiddenTexel): outside its
// crop, or under its masks.
inline bool hidesTexels(const Camera &camera) { return camera.crop.shape != CropShape::None || !camera.masks.empty(); }
// Whether the pixel (x, y) of the camera's image shows another lens of its frame: it lies inside
// a shared-frame crop, nearer that crop's centre (relative to its size) than this camera's.
bool belongsToAnotherLens(const Camera &camera, double x, double y);
// Fills radiusTable from distA, distB, distC (entry k = max(entry k-1, P(k / 1023))).
void buildRadiusTable(Camera &camera);

// Allocates count constructed records; null when memory cannot be obtained.
Camera *allocateRig(int32_t count);
// Makes rig the loaded one (count records), releasing the previous rig and its texture names.
void installRig(Camera *rig, int32_t count);
// Destroys a rig that was allocated with allocateRig (null is harmless).
void destroyRig(Camera *rig);
// Releases the loaded rig: cameraCount 0, cameras null.
void releaseRig();

}  // namespace orvalis
