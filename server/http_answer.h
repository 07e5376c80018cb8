#pragma once

// What a route of the lobby answers, before it is written out.

#include <memory>
#include <string>
#include <string_view>

namespace vantorel::server {

// An answer's body is shared: the room list is encoded once per change and
// the same bytes go to every client that asks until the next change.
struct HttpAnswer {
    int status = 200;
    std::shared_ptr<const std::string> body;
    // The room list's version, for If-None-Match (empty: none).
    std::string etag;
    // The body's media type; empty for JSON, which every answer but a map's
    // file and preview is.
    std::string_view content_type;
};

}  // namespace vantorel::server
