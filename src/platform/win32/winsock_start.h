#pragma once

// Winsock's start, shared by the stream and datagram sockets.

namespace vantorel::platform {

// Starts Winsock on first use; it stays up for the process's life.
void ensure_winsock();

}  // namespace vantorel::platform
