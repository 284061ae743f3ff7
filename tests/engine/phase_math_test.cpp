// The stretcher's polar/cartesian helpers against the C library, over the
// arguments phases take, including quadrant and octant edges.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/PhaseMath.h"

namespace aurivo {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(PhaseMath, SinCosMatchesTheLibrary) {
  // The fixed arguments cover signed zero, quadrant edges at multiples of pi/2, a tiny value,
  // large magnitudes and a point just past 7pi/4.
  std::vector<double> xs = {0.0, -0.0, kPi / 4, -kPi / 4, kPi / 2, kPi, -kPi, 3 * kPi / 2, 2 * kPi, 1e-300, 1000.5,
                            -99999.25, 7 * kPi / 4 + 1e-9};
  std::mt19937 random(11);
  // Random arguments over widening ranges check that large inputs still reduce accurately, adding
  // 8000 values to the 13 fixed ones.
  for (double range : {1.0, 10.0, 1000.0, 100000.0}) {
    std::uniform_real_distribution<double> value(-range, range);
    for (int i = 0; i < 2000; ++i) xs.push_back(value(random));
  }
  for (double x : xs) {
    double s, c;
    phase::SinCos(x, &s, &c);
    ASSERT_NEAR(s, std::sin(x), 1e-12) << x;
    ASSERT_NEAR(c, std::cos(x), 1e-12) << x;
  }
}

TEST(PhaseMath, Atan2MatchesTheLibrary) {
  struct Row { double y, x; };
  std::vector<Row> rows = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {-1, -1}, {1e-300, 1}, {1, 1e-300},
                           {0.41421356237309503, 1}, {0.4142135623730951, 1}, {3, -4}, {-3, 4}, {0, 0}};
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1e4, 1e4);
  for (int i = 0; i < 4000; ++i) rows.push_back({value(random), value(random)});
  for (const Row& row : rows) {
    const double expected = std::atan2(row.y, row.x);
    const double got = phase::Atan2(row.y, row.x);
    ASSERT_NEAR(got, expected, 1e-12) << row.y << " " << row.x;
  }
}

TEST(PhaseMath, PrincipalWrapsIntoOneTurn) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  for (int i = 0; i < 4000; ++i) {
    // The first four inputs sit just inside whole multiples of pi; for example, i = 0 gives
    // -1.998pi, which must wrap to about 0.002pi.
    const double x = i < 4 ? (i - 2) * kPi * 0.999 : value(random);
    const double p = phase::Principal(x);
    ASSERT_GE(p, -kPi - 1e-9) << x;
    ASSERT_LE(p, kPi + 1e-9) << x;
    // x minus its wrapped value must be a whole number of turns.
    const double turns = (x - p) / (2 * kPi);
    ASSERT_NEAR(turns, std::round(turns), 1e-9) << x;
    ASSERT_NEAR(std::sin(p), std::sin(x), 1e-9) << x;
  }
}

}  // namespace
}  // namespace aurivo
