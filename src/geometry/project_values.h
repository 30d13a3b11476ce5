#pragma once
// Reading values out of one project line. A key K's value text starts right after the first
// " K" of the line. Numbers are plain decimals (white space skipped, optional sign, digits,
// optional fraction and exponent), ended by white space, a comma or the end of the line; no
// hexadecimal, infinity or nan, no trailing letters, and no locale. Every number the readers
// take goes through scanDecimal or scanInteger.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

enum class NumberScan {
    Read,        // a number was read
    NoNumber,    // the text does not start with a number: the value reads as 0
    OutOfRange,  // digits that do not fit the type: the line is malformed
    NotPlain,    // infinity, nan, hexadecimal or a number run on into other text: malformed
};

// The value text last refused (NotPlain or OutOfRange) by a scan on this thread, cut to a few
// dozen characters, for the message that names it; "" when none since clearRefusedValue.
const char *refusedValue();
void clearRefusedValue();

// Text right after the first " key" of line, or null when the line has none.
const char *findKeyValue(const char *line, char key);

// Reads a decimal number at text; *end (when given) is set past it, or to text when none is read.
// NoNumber when the text is empty, white space then something else than a number (the next key),
// or begins with "=". Text glued to the key that does not form a number ends in NotPlain.
NumberScan scanDecimal(const char *text, double *value, const char **end = nullptr);
// The same for an integer: optional sign and digits, no fraction.
NumberScan scanInteger(const char *text, int32_t *value, const char **end = nullptr);

// Value of key in line: 0 when the key is missing or no number follows it. False when the
// number does not fit a double.
bool readKeyNumber(const char *line, char key, double *value);
// The same for an integer key.
bool readKeyInteger(const char *line, char key, int32_t *value);

// Four comma-separated numbers at text (left, right, top, bottom of a crop, in pixels). False
// when fewer than four numbers follow, or a number does not fit.
bool scanCropBounds(const char *text, double bounds[4]);

// angleToRadius from the field-of-view value at text, which must be given (text not null) and
// within the accepted range (value_ranges.h). False otherwise, angleToRadius then unchanged.
bool readFieldOfView(const char *text, double *angleToRadius);

// Project files give angles in degrees.
inline double degreesToRadians(double degrees) { return degrees * pi / 180.0; }
// Field of view v in degrees to undistorted radius per radian off the axis.
inline double fieldOfViewToAngleToRadius(double v) { return 360.0 / (v * pi); }
// A pitch beyond 20 degrees either way is rejected.
inline bool pitchOutOfRange(double pitch) { return pitch > pi * 20.0 / 180.0 || pitch < -(pi * 20.0 / 180.0); }

}  // namespace orvalis
