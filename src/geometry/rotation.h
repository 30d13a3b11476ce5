#pragma once
// Rotations of the viewing sphere as 3 x 3 matrices over directions (right, up, forward of
// longitude 0), and their yaw, pitch and roll in the convention of the project files: R(y, p, r) =
// Roll(r) Pitch(p) Yaw(y) takes a world direction into the frame of a camera placed with those
// angles, exactly as the lens model does.

namespace orvalis {

struct Rotation {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Roll(r) Pitch(p) Yaw(y), angles in radians.
Rotation rotationFromAngles(double yaw, double pitch, double roll);
// The angles of a rotation: yaw (-pi, pi], pitch [-pi/2, pi/2], roll (-pi, pi]; straight up or
// down all of the turn about the vertical goes to yaw.
void anglesOfRotation(const Rotation &r, double *yaw, double *pitch, double *roll);

Rotation operator*(const Rotation &a, const Rotation &b);
Rotation transposed(const Rotation &r);
// a applied to the vector v (3 doubles) into out (3 doubles; may not alias v).
void rotate(const Rotation &a, const double *v, double *out);
// The angle of the turn a, in radians (0 to pi).
double rotationAngle(const Rotation &a);
bool isIdentity(const Rotation &a);

// Unit quaternion (w, x, y, z) of the rotation and back; w >= 0 on the way out.
void quaternionOf(const Rotation &a, double q[4]);
Rotation rotationOfQuaternion(const double q[4]);

// The direction of longitude lon and latitude lat (radians) and back.
void directionOf(double lon, double lat, double d[3]);
void lonLatOf(const double d[3], double *lon, double *lat);

}  // namespace orvalis
