#pragma once
// The five colours of tideloom's screens, shared by the reports and the dashboard.
namespace tideloom::style::palette {

inline constexpr const char* kAccent = "#3d9a6a";
inline constexpr const char* kMuted = "#8b9bb0";
inline constexpr const char* kBright = "#e8eef5";
inline constexpr const char* kDanger = "#c45c5c";
inline constexpr const char* kWarning = "#d4a35a";

}  // namespace tideloom::style::palette
