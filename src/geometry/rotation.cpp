// Rotation matrices of the sphere; the product is the one the lens model applies per camera.

#include "geometry/rotation.h"

#include <cmath>

namespace orvalis {

Rotation rotationFromAngles(double yaw, double pitch, double roll)
{
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    Rotation r;
    r.m[0][0] = cr * cy + sr * sp * sy;
    r.m[0][1] = -sr * cp;
    r.m[0][2] = -cr * sy + sr * sp * cy;
    r.m[1][0] = sr * cy - cr * sp * sy;
    r.m[1][1] = cr * cp;
    r.m[1][2] = -sr * sy - cr * sp * cy;
    r.m[2][0] = cp * sy;
    r.m[2][1] = sp;
    r.m[2][2] = cp * cy;
    return r;
}

void anglesOfRotation(const Rotation &r, double *yaw, double *pitch, double *roll)
{
    const double s = std::fmax(-1.0, std::fmin(1.0, r.m[2][1]));
    *pitch = std::asin(s);
    if (std::hypot(r.m[2][0], r.m[2][2]) < 1e-12) {
        *yaw = std::atan2(-r.m[0][2], r.m[0][0]);
        *roll = 0.0;
        return;
    }
    *yaw = std::atan2(r.m[2][0], r.m[2][2]) + 0.0;
    *roll = std::atan2(-r.m[0][1], r.m[1][1]) + 0.0;
}

Rotation operator*(const Rotation &a, const Rotation &b)
{
    Rotation p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return p;
}

Rotation transposed(const Rotation &r)
{
    Rotation t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = r.m[j][i];
    return t;
}

void rotate(const Rotation &a, const double *v, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a.m[i][0] * v[0] + a.m[i][1] * v[1] + a.m[i][2] * v[2];
}

double rotationAngle(const Rotation &a)
{
    const double c = (a.m[0][0] + a.m[1][1] + a.m[2][2] - 1) / 2;
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

bool isIdentity(const Rotation &a)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a.m[i][j] != (i == j ? 1.0 : 0.0))
                return false;
    return true;
}

void quaternionOf(const Rotation &a, double q[4])
{
    const double (*m)[3] = a.m;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    // The largest of the four squares divides: no cancellation near a half turn.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        q[0] = s / 4;
        q[1] = (m[2][1] - m[1][2]) / s;
        q[2] = (m[0][2] - m[2][0]) / s;
        q[3] = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
        q[0] = (m[2][1] - m[1][2]) / s;
        q[1] = s / 4;
        q[2] = (m[0][1] + m[1][0]) / s;
        q[3] = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
        q[0] = (m[0][2] - m[2][0]) / s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = s / 4;
        q[3] = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
        q[0] = (m[1][0] - m[0][1]) / s;
        q[1] = (m[0][2] + m[2][0]) / s;
        q[2] = (m[1][2] + m[2][1]) / s;
        q[3] = s / 4;
    }
    if (q[0] < 0)
        for (int i = 0; i < 4; ++i)
            q[i] = -q[i];
}

Rotation rotationOfQuaternion(const double qIn[4])
{
    const double n = std::sqrt(qIn[0] * qIn[0] + qIn[1] * qIn[1] + qIn[2] * qIn[2] + qIn[3] * qIn[3]);
    Rotation r;
    if (!(n > 0))
        return r;
    const double w = qIn[0] / n, x = qIn[1] / n, y = qIn[2] / n, z = qIn[3] / n;
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y - w * z);
    r.m[0][2] = 2 * (x * z + w * y);
    r.m[1][0] = 2 * (x * y + w * z);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z - w * x);
    r.m[2][0] = 2 * (x * z - w * y);
    r.m[2][1] = 2 * (y * z + w * x);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

void directionOf(double lon, double lat, double d[3])
{
    d[0] = std::cos(lat) * std::sin(lon);
    d[1] = std::sin(lat);
    d[2] = std::cos(lat) * std::cos(lon);
}

void lonLatOf(const double d[3], double *lon, double *lat)
{
    *lon = std::atan2(d[0], d[2]);
    *lat = std::atan2(d[1], std::hypot(d[0], d[2]));
}

}  // namespace orvalis
