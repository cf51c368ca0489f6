#pragma once
// A progress bar of block characters.
#include <string>

#include "style/style.hpp"

namespace tideloom::style {

// `width` cells: floor(fraction × width) of "█", then "░", painted in `paint`; the fraction is
// clamped to 0..1, not-a-number counts as 0.
std::string progressBar(const Style& paint, int width, double fraction);

}  // namespace tideloom::style
