#pragma once
// Reading and splitting the statistics files. Internal to sysinfo.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tideloom::sysinfo::detail {

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWhole(const std::filesystem::path& path);

// Fields separated by runs of white space; no empty fields.
std::vector<std::string_view> fields(std::string_view text);
std::string_view trim(std::string_view text);

// A whole field as a double (optional sign, decimal or exponent form, inf, nan); nothing when
// any of it does not parse or the value lies beyond the double range.
std::optional<double> parseFloat(std::string_view field);
// A whole field as a signed decimal integer; nothing when it does not parse. A well-formed number
// beyond the int64 range gives INT64_MAX.
std::optional<int64_t> parseCounter(std::string_view field);

// Each file's text read into its figure: what readCpu, readRam and readNet do once the file is in.
// The one-minute load average (the first field), nothing when it is missing or no number.
std::optional<double> loadAverage(std::string_view loadavg);
// The share of memory in use, from MemTotal and MemAvailable; 0 without a positive total.
double memoryPercent(std::string_view meminfo);
// Received and sent bytes of every interface but "lo", saturating at the int64 limit.
std::pair<int64_t, int64_t> networkTotals(std::string_view netDev);

}  // namespace tideloom::sysinfo::detail
