/*
 * Picks a terminal's colour profile and turns a hex colour into SGR parameters for it.
 * foregroundParams parses the colour once, then writes its channels out directly or hands them to
 * to256 or to16. Those two measure nearness differently: to256 compares squared RGB distances,
 * to16 squared distances in Lab. Nothing is cached, so each call works from its arguments alone.
 */
#include "style/color.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "support/hex.hpp"

namespace tideloom::style {
namespace {

struct Rgb {
  int r, g, b;
};

// Takes six or three digits after an optional "#"; another length or a negative digit value gives
// nullopt.
std::optional<Rgb> parseHex(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  std::array<int, 6> d{};
  if (hex.size() != 6 && hex.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    d[i] = support::hexDigitValue(hex[i]);
    if (d[i] < 0) return std::nullopt;
  }
  // A short digit stands for itself twice: "a" is 10, and 10 * 17 = 170 = 0xaa.
  if (hex.size() == 3) return Rgb{d[0] * 17, d[1] * 17, d[2] * 17};
  return Rgb{d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]};
}

int squaredDistance(Rgb a, Rgb b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// xterm's 256-colour table: a 6×6×6 cube with these channel levels, then 24 greys.
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

// Each threshold lies about halfway between two neighbouring levels, as 115 does between 95 and
// 135. From 135 up the levels are 40 apart, so 154 gives (154 - 35) / 40 = 2, level 135, and 155
// gives 3, level 175.
int nearestCubeLevel(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return (v - 35) / 40;
}

int to256(Rgb c) {
  const int ri = nearestCubeLevel(c.r), gi = nearestCubeLevel(c.g), bi = nearestCubeLevel(c.b);
  const Rgb cube{kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]};
  const int average = (c.r + c.g + c.b) / 3;
  // The greys run from 8 to 238 in steps of 10, so an average above 238 takes the last index, 23.
  const int greyIndex = average > 238 ? 23 : (average - 3) / 10 < 0 ? 0 : (average - 3) / 10;
  const int greyLevel = 8 + 10 * greyIndex;
  const Rgb grey{greyLevel, greyLevel, greyLevel};
  // Grey must be strictly closer; a tie stays in the cube. For #808080 the cube offers 135
  // (distance 147) and the ramp 128 at index 12 (distance 0), giving 244. Black is exact in the
  // cube and gives 16.
  if (squaredDistance(c, grey) < squaredDistance(c, cube)) return 232 + greyIndex;
  return 16 + 36 * ri + 6 * gi + bi;
}

// CIE L*a*b* (D65), so that "nearest" of the 16 follows what the eye sees rather than raw RGB,
// where a muted red is closer to grey than to any red.
struct Lab {
  double l, a, b;
};

// Undoes the sRGB transfer curve, because the weights in toLab apply to linear light.
double linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// x and z are divided by the white point, which puts white at about l = 100 with a and b near 0.
Lab toLab(Rgb c) {
  const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const double fx = labF(x), fy = labF(y), fz = labF(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The classic 16 colours in their common (VGA) rendition; index 0–7 normal, 8–15 bright.
constexpr std::array<Rgb, 16> kAnsi16{{{0, 0, 0},
                                       {128, 0, 0},
                                       {0, 128, 0},
                                       {128, 128, 0},
                                       {0, 0, 128},
                                       {128, 0, 128},
                                       {0, 128, 128},
                                       {192, 192, 192},
                                       {128, 128, 128},
                                       {255, 0, 0},
                                       {0, 255, 0},
                                       {255, 255, 0},
                                       {0, 0, 255},
                                       {255, 0, 255},
                                       {0, 255, 255},
                                       {255, 255, 255}}};

int to16(Rgb c) {
  const Lab target = toLab(c);
  int best = 0;
  double bestDistance = 1e300;
  for (int i = 0; i < 16; ++i) {
    const Lab p = toLab(kAnsi16[static_cast<std::size_t>(i)]);
    const double d =
        (p.l - target.l) * (p.l - target.l) + (p.a - target.a) * (p.a - target.a) + (p.b - target.b) * (p.b - target.b);
    // Strictly less, so of two equally near colours the lower index wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

ColorProfile profileFor(bool isTerminal, std::string_view term, std::string_view colorterm, bool noColor) {
  // The refusals come first, so noColor wins even over a truecolor COLORTERM; COLORTERM in turn is
  // asked before TERM.
  if (!isTerminal || noColor || term == "dumb") return ColorProfile::None;
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorProfile::TrueColor;
  if (endsWith(term, "256color")) return ColorProfile::ANSI256;
  return ColorProfile::ANSI16;
}

ColorProfile detectProfile(int fd) {
  // An unset variable reads as empty, since a string_view must not be built from a null pointer.
  const auto env = [](const char* name) -> std::string_view {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
  };
  return profileFor(isatty(fd) == 1, env("TERM"), env("COLORTERM"), !env("NO_COLOR").empty());
}

std::string foregroundParams(std::string_view hex, ColorProfile profile) {
  if (profile == ColorProfile::None) return {};
  const auto rgb = parseHex(hex);
  if (!rgb) return {};
  switch (profile) {
    case ColorProfile::TrueColor:
      return fmt::format("38;2;{};{};{}", rgb->r, rgb->g, rgb->b);
    case ColorProfile::ANSI256:
      return fmt::format("38;5;{}", to256(*rgb));
    case ColorProfile::ANSI16: {
      const int i = to16(*rgb);
      // Index 1 becomes 31, while bright index 9 becomes 90 + 9 - 8 = 91.
      return fmt::format("{}", i < 8 ? 30 + i : 90 + i - 8);
    }
    case ColorProfile::None:
      break;
  }
  return {};
}

}  // namespace tideloom::style
