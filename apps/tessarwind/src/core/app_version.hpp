// The desktop application's name, version and description as the user, the
// system and the update check see them.
#pragma once

#include <string_view>

namespace tessarwind {

inline constexpr std::string_view kProductName = "Tessarwind";
// TESSARWIND_VERSION of apps/tessarwind/CMakeLists.txt, the one place it is set.
inline constexpr std::string_view kAppVersion = TESSARWIND_VERSION_TEXT;
// TESSARWIND_DESCRIPTION of the same file: the file properties on Windows and
// the autostart entry on Linux.
inline constexpr std::string_view kAppDescription = TESSARWIND_DESCRIPTION_TEXT;

}  // namespace tessarwind
