#pragma once

// What a console program wrote to a redirected stream, as UTF-8.

#include <string>
#include <string_view>

namespace vantorel::platform {

// The bytes as they are when they are valid UTF-8. Otherwise, on Windows,
// they are read in the console's (OEM) code page, which is what Windows
// PowerShell writes a redirected standard error in (936 on Chinese
// Windows); elsewhere the invalid sequences become U+FFFD.
std::string decode_console_output(std::string_view bytes);

}  // namespace vantorel::platform
