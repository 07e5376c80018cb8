#include "app/attention.h"

namespace vantorel::app {

bool wants_attention(RoomHappening happening, const AttentionContext& context) {
    if (context.window_focused || context.own_game_running) return false;
    switch (happening) {
        case RoomHappening::chat_from_other:
        case RoomHappening::starting:
            return true;
        case RoomHappening::joined:
        case RoomHappening::all_ready:
            return context.host;
        case RoomHappening::chat_from_self:
        case RoomHappening::other:
            return false;
    }
    return false;
}

}  // namespace vantorel::app
