#include "platform/descriptor_limit.h"

#include <sys/resource.h>

namespace vantorel::platform {

std::optional<std::size_t> raise_descriptor_limit() {
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return std::nullopt;
    descriptors.rlim_cur = descriptors.rlim_max;
    setrlimit(RLIMIT_NOFILE, &descriptors);
    getrlimit(RLIMIT_NOFILE, &descriptors);
    if (descriptors.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::size_t>(descriptors.rlim_cur);
}

}  // namespace vantorel::platform
