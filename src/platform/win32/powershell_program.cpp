#include <windows.h>

#include "platform/powershell_task.h"
#include "platform/system_error.h"
#include "platform/win32/utf16.h"

namespace vantorel::platform {

Result<std::string> system_powershell_program() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return fail(last_system_error_text());
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        // Too small: the length asked for includes the terminating NUL.
        folder.assign(length, L'\0');
    }
    if (folder.back() != L'\\') folder += L'\\';
    return to_utf8(folder + L"WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace vantorel::platform
