#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/system_error.h"

namespace vantorel::platform {

Result<std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // Blocks only until the kernel's pool is first seeded after boot.
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace vantorel::platform
