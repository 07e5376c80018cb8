#pragma once

// What the running test program holds from the system right now: open file
// descriptors (Windows: handles), threads, and resident memory.

#include <cstddef>

namespace vantorel::test {

struct ProcessResources {
    std::size_t open_handles = 0;
    std::size_t threads = 0;
    std::size_t resident_bytes = 0;
    // The most the process has ever held resident.
    std::size_t peak_resident_bytes = 0;
};

ProcessResources process_resources();

}  // namespace vantorel::test
