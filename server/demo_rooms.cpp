#include "server/demo_rooms.h"

#include <string>
#include <utility>
#include <vector>

namespace vantorel::server {
namespace {

struct DemoRoom {
    protocol::CreateRoomRequest room;
    // Further members: name, and whether they have declared ready.
    std::vector<std::pair<std::string, bool>> guests;
};

}  // namespace

// Built through the store's own operations, so demo rooms obey every rule a
// player's room does.
Status open_demo_rooms(RoomStore& store) {
    const DemoRoom rooms[] = {
        {{"新手练习", "红色警戒2", "共和国之辉", "1.0", "随机地图", "演示玩家-雪狼", 4, "华东", false},
         {{"演示玩家-熊猫", true}}},
        {{"高手对决", "尤里的复仇", "原版", "1.001", "冰天雪地", "演示玩家-鹰眼", 2, "华南", false},
         {{"演示玩家-猎豹", false}}},
        {{"八人混战", "红色警戒2", "心灵终结", "3.3.6", "随机地图", "演示玩家-北极星", 8, "自动", true},
         {{"演示玩家-火狐", true}, {"演示玩家-海豚", false}}},
    };
    const Requester lobby = Requester::server_itself();
    for (const DemoRoom& demo : rooms) {
        const Outcome<protocol::Room> created = store.create(demo.room, lobby);
        if (!created) return fail("demo room " + demo.room.name + ": " + created.refusal().message);
        for (const auto& [guest, ready] : demo.guests) {
            const Outcome<protocol::Room> joined = store.join(created->id, guest, lobby);
            if (!joined) return fail("demo player " + guest + ": " + joined.refusal().message);
            const protocol::Member& member = joined->members.back();
            const ReadyChange change{guest, ready, member.team, member.side, member.color};
            const Outcome<protocol::Room> readied = store.set_ready(created->id, change, lobby);
            if (!readied) return fail("demo player " + guest + ": " + readied.refusal().message);
        }
    }
    return {};
}

}  // namespace vantorel::server
