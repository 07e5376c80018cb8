#pragma once

// How many files and sockets the process may hold open at once. For the
// servers, which are Linux programs: no Windows source.

#include <cstddef>
#include <optional>

namespace vantorel::platform {

// Raises the process's limit on open descriptors as far as the system
// allows and gives the limit then in force; nothing when the system does not
// tell it or sets none.
std::optional<std::size_t> raise_descriptor_limit();

}  // namespace vantorel::platform
