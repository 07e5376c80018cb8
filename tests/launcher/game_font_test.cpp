// The game's font before a launch, against a stand-in game folder: the
// Chinese font copied onto cncnet.fnt for a ticket with a Chinese name, the
// game's own font kept once, nothing touched otherwise.

#include "launcher/game_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/game_launch.h"
#include "platform/files.h"
#include "support/fake_syringe.h"
#include "support/helpers.h"
#include "support/tickets.h"

namespace vantorel::launcher {
namespace {

const std::string stock_font = "stock cncnet.fnt: Latin-1 glyphs";
// The length is spelt out because the bytes hold a NUL: 16 characters, the NUL and 6 more make 23.
// Built from the bare literal the string would end at 16, and a copy that stops at a NUL would
// still compare equal.
const std::string chinese_font = std::string("zh-Hans game.fnt\0glyphs", 23);

// Only the second player's name changes, so the example ticket must hold at least two players. The
// launch test below starts the game as "A", a name that has to stay in the ticket whatever the
// guest is called.
protocol::StartPayload ticket_with(const std::string& guest) {
    protocol::StartPayload ticket = test::example_ticket();
    ticket.players[1].name = guest;
    return ticket;
}

// A game folder with its own cncnet.fnt and, if asked, the client
// package's Chinese font.
struct FontFolder {
    // EXPECT rather than ASSERT, since a constructor cannot return from a fatal failure; a folder
    // that could not be prepared still fails the test.
    explicit FontFolder(bool with_chinese = true) {
        EXPECT_TRUE(platform::write_file(folder / "cncnet.fnt", stock_font));
        if (with_chinese) {
            const std::string translation =
                platform::join_path(platform::join_path(folder / "Resources", "Translations"), "zh-Hans");
            EXPECT_TRUE(platform::create_directories(translation));
            EXPECT_TRUE(platform::write_file(platform::join_path(translation, "game.fnt"), chinese_font));
        }
    }
    std::string read(const std::string& name) const {
        const Result<std::string> bytes = platform::read_file(folder / name);
        return bytes ? *bytes : "<none>";
    }
    // Sorted so that a comparison does not hang on the order of the listing. Capitals sort first
    // in byte order, which puts "Resources" ahead of "cncnet.fnt".
    std::vector<std::string> entries() const {
        Result<std::vector<std::string>> listed = platform::list_folder(folder.path());
        std::vector<std::string> names = listed ? *listed : std::vector<std::string>{};
        std::sort(names.begin(), names.end());
        return names;
    }
    test::TempDir folder;
};

// The limit lies between ÿ (U+00FF) and Ā (U+0100); Ÿ looks like Latin-1 but is U+0178. Each name
// is tried alone and inside a ticket, so the rows expecting false also need the other example
// names to stay within Latin-1.
TEST(GameFont, OnlyCharactersBeyondLatin1NeedTheChineseFont) {
    const struct {
        const char* name;
        bool beyond;
    } cases[] = {
        {"Bob", false}, {"Zoë ß", false}, {"Ÿ", true}, {"ÿÿ", false}, {"Ā", true}, {"玩家甲", true}, {"A🙂", true},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(is_beyond_latin1(row.name), row.beyond) << row.name;
        EXPECT_EQ(needs_chinese_font(ticket_with(row.name)), row.beyond) << row.name;
    }
}

TEST(GameFont, AChineseNameGetsTheChineseFontAndTheGamesOwnIsKeptOnce) {
    FontFolder game;
    const Result<GameFont> first = settle_game_font(game.folder.path(), ticket_with("玩家甲"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, GameFont::chinese);
    EXPECT_EQ(game.read("cncnet.fnt"), chinese_font);
    EXPECT_EQ(game.read("cncnet.fnt.original"), stock_font);
    EXPECT_EQ(game.entries(), (std::vector<std::string>{"Resources", "cncnet.fnt", "cncnet.fnt.original"}))
        << "no temporary file left behind";

    // A later launch keeps the first copy of the game's font, whatever
    // cncnet.fnt became meanwhile (a runtime update restored it, say).
    ASSERT_TRUE(platform::write_file(game.folder / "cncnet.fnt", "restored by an update"));
    // The first round finds the restored text in cncnet.fnt, the second finds the Chinese font
    // already there. Saving a copy on each launch would put one of those into cncnet.fnt.original
    // and lose the stock font.
    for (int launch = 0; launch < 2; ++launch) {
        const Result<GameFont> again = settle_game_font(game.folder.path(), ticket_with("玩家乙"));
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, GameFont::chinese);
        EXPECT_EQ(game.read("cncnet.fnt"), chinese_font);
        EXPECT_EQ(game.read("cncnet.fnt.original"), stock_font) << "an existing original is never replaced";
    }
}

TEST(GameFont, NoChineseNameOrNoChineseFontLeavesTheFolderAsItWas) {
    const struct {
        const char* what;
        bool with_chinese;
        std::string guest;
        GameFont outcome;
    } cases[] = {
        {"Latin-1 names only", true, "Zoë", GameFont::untouched},
        {"the folder has no Chinese font", false, "玩家甲", GameFont::missing},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        FontFolder game(row.with_chinese);
        // Taken after the constructor has filled the folder, so any file added by the call, a kept
        // original included, shows up as a difference.
        const std::vector<std::string> before = game.entries();
        const Result<GameFont> outcome = settle_game_font(game.folder.path(), ticket_with(row.guest));
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, row.outcome);
        EXPECT_EQ(game.read("cncnet.fnt"), stock_font);
        EXPECT_EQ(game.entries(), before);
    }
}

TEST(GameFont, TheLaunchPutsTheChineseFontInPlaceBeforeSyringeRuns) {
    FontFolder game;
    ASSERT_TRUE(test::make_startable_game_folder(game.folder.path()));
    ASSERT_TRUE(platform::write_file(game.folder / "cncnet.fnt", stock_font));
    Result<platform::ChildProcess> started = run_game(game.folder.path(), ticket_with("玩家甲"), "A");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(test::wait_for_syringe_calls(game.folder.path(), 1).size(), 1u);
    EXPECT_EQ(game.read("cncnet.fnt"), chinese_font);
    EXPECT_EQ(game.read("cncnet.fnt.original"), stock_font);
    ASSERT_TRUE(test::end_syringes(game.folder.path()));
    (void)started->wait();
}

}  // namespace
}  // namespace vantorel::launcher
