// The desktop application's name and version as the user and the update
// check see them.
#pragma once

#include <string_view>

namespace tessarwind {

inline constexpr std::string_view kProductName = "Tessarwind";
inline constexpr std::string_view kAppVersion = "0.1.0-beta.4";

}  // namespace tessarwind
