#include "platform/system_error.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace vantorel::platform {

std::string system_error_text(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = to_utf8(buffer, length);
    }
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    // Wine has no message for many codes; the code alone still identifies it.
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text + " (os error " + std::to_string(code) + ")";
}

std::string last_system_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

}  // namespace vantorel::platform
