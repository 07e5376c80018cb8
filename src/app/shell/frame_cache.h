#pragma once

// Tells whether a frame's draw data differs from the last one presented, by
// a hash of everything the renderer would draw.

#include <cstdint>

struct ImDrawData;

namespace vantorel::app::shell {

class FrameCache {
public:
    // True, and remembered as presented, when this frame would look different.
    bool changed(const ImDrawData* data);
    // The window's picture is lost (it was covered, restored or resized):
    // the next frame is presented whatever it holds.
    void forget();

private:
    std::uint64_t last_ = 0;
    bool any_ = false;
};

}  // namespace vantorel::app::shell
