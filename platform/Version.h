#pragma once
// The one version number of every program and of the package, set by the top CMakeLists.txt.
#include <string_view>

namespace murmel {

inline constexpr std::string_view kVersion = MURMEL_VERSION_TEXT;

} // namespace murmel
