// The robust turn fit: exact on clean pairs, not pulled by a third of the pairs moving their own
// way (where a plain least-squares fit is), and refusing too few pairs.
#include "motion/rotation_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvalis {
namespace {

double degreesBetween(const Rotation &a, const Rotation &b) { return rotationAngle(transposed(a) * b) * 180 / M_PI; }

std::vector<Vec3> randomDirections(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::vector<Vec3> out;
    for (int i = 0; i < count; ++i) {
        double v[3] = {normal(random), normal(random), normal(random)};
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        out.push_back({v[0] / n, v[1] / n, v[2] / n});
    }
    return out;
}

Vec3 turned(const Rotation &r, const Vec3 &a)
{
    const double v[3] = {a.x, a.y, a.z};
    double o[3];
    rotate(r, v, o);
    return {o[0], o[1], o[2]};
}

TEST(RotationFit, KabschRecoversTheTurnOfCleanPairs)
{
    const Rotation truth = rotationFromAngles(0.4, -0.2, 0.7);
    const std::vector<Vec3> a = randomDirections(50, 1);
    std::vector<Vec3> b;
    for (const Vec3 &v : a)
        b.push_back(turned(truth, v));
    EXPECT_LT(degreesBetween(kabschFit(a, b), truth), 1e-5);
    // Too few pairs fix no turn.
    EXPECT_TRUE(isIdentity(kabschFit({a[0]}, {b[0]})));
}

TEST(RotationFit, ASubjectMovingItsOwnWayDoesNotPullTheRobustFit)
{
    const Rotation rig = rotationFromAngles(0.05, 0.03, -0.02);
    const Rotation subject = rotationFromAngles(0.3, 0.0, 0.0) * rig;
    const std::vector<Vec3> a = randomDirections(300, 2);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 2e-4);
    std::vector<Vec3> b;
    for (size_t i = 0; i < a.size(); ++i) {
        Vec3 v = turned(i % 3 == 0 ? subject : rig, a[i]);  // a third of the features on the subject
        v.x += noise(random);
        v.y += noise(random);
        v.z += noise(random);
        b.push_back(v);
    }
    const RotationFit fit = robustRotation(a, b, 1e-3);
    ASSERT_TRUE(fit.found);
    EXPECT_LT(degreesBetween(fit.turn, rig), 0.01);
    EXPECT_NEAR(static_cast<double>(fit.inliers.size()), 200.0, 5.0);
    EXPECT_GT(degreesBetween(kabschFit(a, b), rig), 1.0) << "the case does not tell a robust fit from a plain one";
    // The same pairs always give the same turn.
    const RotationFit again = robustRotation(a, b, 1e-3);
    EXPECT_EQ(again.inliers, fit.inliers);
}

TEST(RotationFit, FewerAgreeingPairsThanAskedForFindNothing)
{
    const std::vector<Vec3> a = randomDirections(30, 4), b = randomDirections(30, 5);
    EXPECT_FALSE(robustRotation(a, b, 1e-3).found);
    EXPECT_FALSE(robustRotation({}, {}, 1e-3).found);
    EXPECT_FALSE(robustRotation(a, std::vector<Vec3>(a.begin(), a.begin() + 10), 1e-3).found);
}

}  // namespace
}  // namespace orvalis
