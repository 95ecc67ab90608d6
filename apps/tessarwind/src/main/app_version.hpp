// The desktop application's name and version as the user and the update
// check see them.
#pragma once

#include <string_view>

namespace tessarwind {

inline constexpr std::string_view kProductName = "Tessarwind";
// TESSARWIND_VERSION of apps/tessarwind/CMakeLists.txt, the one place it is set.
inline constexpr std::string_view kAppVersion = TESSARWIND_VERSION_TEXT;

}  // namespace tessarwind
