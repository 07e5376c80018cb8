#include "platform/socket.h"

// What the streams and the listener do alike on every system: they own
// their socket, hand it on when moved, and close it when they end. The
// system's own calls are in posix/socket.cpp and win32/socket.cpp.

namespace vantorel::platform {

TcpStream::TcpStream(TcpStream&& other) noexcept
    : handle_(other.handle_), receive_timeout_ms_(other.receive_timeout_ms_) {
    other.handle_ = invalid_handle;
}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        receive_timeout_ms_ = other.receive_timeout_ms_;
        other.handle_ = invalid_handle;
    }
    return *this;
}

TcpStream::~TcpStream() { close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept : handle_(other.handle_), port_(other.port_) {
    other.handle_ = invalid_handle;
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        port_ = other.port_;
        other.handle_ = invalid_handle;
    }
    return *this;
}

TcpListener::~TcpListener() { close(); }

}  // namespace vantorel::platform
