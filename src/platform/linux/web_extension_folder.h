#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvo {

// The library WebKit loads into the web process of the program's pages.
inline constexpr std::string_view kWebExtensionFile = "libzorvo-web-extension.so";

// The folder holding kWebExtensionFile for the program at `executable`: lib/zorvo/web-extensions
// under the prefix it is installed in (/usr/bin/zorvo: /usr/lib/zorvo/web-extensions), or
// web-extensions beside it, as a build leaves it. Only these two, both found from the program's
// own place, so no other folder can put code into the pages' process. Empty when neither holds it.
std::string find_web_extension_folder(const std::filesystem::path& executable);

}  // namespace zorvo
