// The program's identity and window settings, compiled in. Nothing here is
// read from a file or the command line.
#pragma once

#include <string_view>

#include "shared_constants.h"

namespace velloran {

inline constexpr std::string_view kProductName = "Velloran";
inline constexpr std::string_view kExecutableName = "velloran";
inline constexpr std::string_view kVersionText = VERSION_TEXT;
inline constexpr std::string_view kIdentifier = "com.vantiro.customer";
inline constexpr std::string_view kPackageDescription = "Velloran desktop client";

// The one window.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainPagePath = "/index.html";
inline constexpr int kWindowWidth = 520;
inline constexpr int kWindowHeight = 780;
inline constexpr int kWindowMinWidth = 420;
inline constexpr int kWindowMinHeight = 620;

// Where the page is served from; only this origin reaches the bridge.
inline constexpr std::string_view kPageScheme = "velloran";
inline constexpr std::string_view kPageOrigin = "velloran://localhost";

// The content security policy sent with every page file.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' http: https:; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http: https: data:";
static_assert(kContentSecurityPolicy.size() == 127);

}  // namespace velloran
