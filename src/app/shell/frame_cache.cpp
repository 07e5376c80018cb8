#include "app/shell/frame_cache.h"

#include <imgui.h>

#include "common/hash.h"

namespace vantorel::app::shell {

bool FrameCache::changed(const ImDrawData* data) {
    Hash64 hash;
    hash.add_value(data->DisplaySize);
    hash.add_value(data->FramebufferScale);
    for (int list = 0; list < data->CmdListsCount; ++list) {
        const ImDrawList* commands = data->CmdLists[list];
        hash.add(commands->VtxBuffer.Data, static_cast<std::size_t>(commands->VtxBuffer.Size) * sizeof(ImDrawVert));
        hash.add(commands->IdxBuffer.Data, static_cast<std::size_t>(commands->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : commands->CmdBuffer) {
            hash.add_value(command.ClipRect);
            hash.add_value(command.TextureId);
            hash.add_value(command.ElemCount);
        }
    }
    if (any_ && hash.value() == last_) return false;
    any_ = true;
    last_ = hash.value();
    return true;
}

void FrameCache::forget() { any_ = false; }

}  // namespace vantorel::app::shell
