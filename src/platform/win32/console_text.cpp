#include "platform/console_text.h"

#include <windows.h>

#include <climits>

#include "common/text.h"
#include "platform/win32/utf16.h"

namespace vantorel::platform {

std::string decode_console_output(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return replace_invalid_utf8(bytes);
    const int length = static_cast<int>(bytes.size());
    const int wide_length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, nullptr, 0);
    if (wide_length <= 0) return replace_invalid_utf8(bytes);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, wide.data(), wide_length);
    return to_utf8(wide);
}

}  // namespace vantorel::platform
