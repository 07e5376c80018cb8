#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace vantorel::platform {

Result<std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // BCryptGenRandom takes a 32-bit count, so large requests go in pieces.
    for (std::size_t filled = 0; filled < count;) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count - filled, 0x40000000));
        const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + filled), piece,
                                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            return fail("BCryptGenRandom failed with status " + std::to_string(static_cast<unsigned long>(status)));
        }
        filled += piece;
    }
    return bytes;
}

}  // namespace vantorel::platform
