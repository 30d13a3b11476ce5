#include "two_depth_scene.h"

#include <cmath>

namespace orvalis::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The far sphere's picture: dark lines every 10 degrees over a gentle texture of two wavelengths.
void background(double lon, double lat, double *y, double *u, double *v)
{
    const double step = kPi / 18, width = 0.004;
    const double alongLon = std::remainder(lon, step) * std::cos(lat), alongLat = std::remainder(lat, step);
    const double line = std::fmax(std::exp(-alongLon * alongLon / (width * width)),
                                  std::exp(-alongLat * alongLat / (width * width)));
    const double dx = std::cos(lat) * std::cos(lon), dy = std::cos(lat) * std::sin(lon), dz = std::sin(lat);
    *y = 140 + 25 * std::sin(40 * (0.48 * dx + 0.80 * dy + 0.36 * dz)) +
         18 * std::sin(75 * (-0.70 * dx + 0.30 * dy + 0.648 * dz)) - 90 * line;
    *u = 128 + 20 * std::sin(2 * lon + lat);
    *v = 128 + 20 * std::cos(3 * lat - lon);
}

// A ball's surface by its outward normal: bright, with dark rings and a checker of its own
// longitude and latitude, so that it reads clearly apart from the background.
void ballSurface(const double n[3], double *y, double *u, double *v)
{
    const double lon = std::atan2(n[0], n[2]), lat = std::asin(std::fmax(-1.0, std::fmin(1.0, n[1])));
    const double ring = std::exp(-std::pow(std::remainder(lat, kPi / 8) / 0.03, 2)) +
                        std::exp(-std::pow(std::remainder(lon, kPi / 8) * std::cos(lat) / 0.03, 2));
    const double checker = std::sin(12 * lon) * std::sin(12 * lat);
    *y = 190 + 30 * checker - 110 * std::fmin(1.0, ring);
    *u = 110 + 15 * std::sin(3 * lon);
    *v = 160 + 15 * std::cos(2 * lat);
}

}  // namespace

void twoDepthColour(const TwoDepthScene &scene, const double position[3], double lon, double lat, double *y,
                    double *u, double *v)
{
    const double d[3] = {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
    // The nearest ball the ray from the lens meets, if any.
    double nearest = INFINITY;
    const NearBall *hit = nullptr;
    for (const NearBall &ball : scene.balls) {
        const double c[3] = {ball.distance * std::cos(ball.lat) * std::sin(ball.lon), ball.distance * std::sin(ball.lat),
                             ball.distance * std::cos(ball.lat) * std::cos(ball.lon)};
        const double oc[3] = {position[0] - c[0], position[1] - c[1], position[2] - c[2]};
        const double b = dot(oc, d), disc = b * b - (dot(oc, oc) - ball.radius * ball.radius);
        if (disc < 0)
            continue;
        const double t = -b - std::sqrt(disc);
        if (t > 0 && t < nearest) {
            nearest = t;
            hit = &ball;
        }
    }
    if (hit) {
        const double c[3] = {hit->distance * std::cos(hit->lat) * std::sin(hit->lon), hit->distance * std::sin(hit->lat),
                             hit->distance * std::cos(hit->lat) * std::cos(hit->lon)};
        double n[3];
        for (int k = 0; k < 3; ++k)
            n[k] = (position[k] + nearest * d[k] - c[k]) / hit->radius;
        ballSurface(n, y, u, v);
        return;
    }
    // The far sphere |position + t d| = farDistance at its positive root.
    const double b = dot(position, d), cc = dot(position, position), R = scene.farDistance;
    const double t = -b + std::sqrt(b * b - cc + R * R);
    const double h[3] = {position[0] + t * d[0], position[1] + t * d[1], position[2] + t * d[2]};
    background(std::atan2(h[0], h[2]), std::atan2(h[1], std::hypot(h[0], h[2])), y, u, v);
}

std::function<void(double, double, double *, double *, double *)> twoDepthSeenFrom(const TwoDepthScene &scene,
                                                                                  const double position[3])
{
    const double p[3] = {position[0], position[1], position[2]};
    return [scene, p](double lon, double lat, double *y, double *u, double *v) {
        twoDepthColour(scene, p, lon, lat, y, u, v);
    };
}

TwoDepthScene ballsAcrossSeams(const std::vector<double> &seams)
{
    static const double distances[] = {0.6, 0.8, 1.0, 0.8}, latitudes[] = {0, 12, -8, 4};
    TwoDepthScene scene;
    for (size_t i = 0; i < seams.size(); ++i) {
        NearBall ball;
        ball.lon = seams[i];
        ball.lat = latitudes[i % 4] * kPi / 180;
        ball.distance = distances[i % 4];
        ball.radius = 0.1;
        scene.balls.push_back(ball);
    }
    return scene;
}

}  // namespace orvalis::test
