#include "platform/process.h"

#include <utility>

// What a pipe reader does alike on every system: it owns its end of the
// pipe, hands it on when moved, and closes it when it ends. Reading and
// closing are the system's (posix/process.cpp, win32/process.cpp).

namespace vantorel::platform {

PipeReader::PipeReader(PipeReader&& other) noexcept : handle_(std::exchange(other.handle_, invalid_handle)) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, invalid_handle);
    }
    return *this;
}

PipeReader::~PipeReader() { close(); }

}  // namespace vantorel::platform
