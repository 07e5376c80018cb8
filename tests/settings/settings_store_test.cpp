#include "settings/game_record.h"
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"
#include "support/helpers.h"

namespace vantorel::settings {
namespace {

using test::TempDir;

TEST(SettingsFile, ExactFormatAndRoundTrip) {
    TempDir temp;
    const std::string path = temp / "vantorel.settings.json";
    ASSERT_TRUE(save_settings_to(path, {"D:\\Games\\YR", "042917"}).ok());
    EXPECT_EQ(*platform::read_file(path), "{\n  \"game_path\": \"D:\\\\Games\\\\YR\",\n  \"nickname\": \"042917\",\n  \"player_key\": \"\"\n}");

    const ClientSettings tricky{"C:\\\"引号\"\\尤里的复仇\\", "玩家\t\"一\"\n"};
    ASSERT_TRUE(save_settings_to(path, tricky).ok());
    const std::string text = *platform::read_file(path);
    EXPECT_NE(text.find("\"nickname\": \"玩家\\t\\\"一\\\"\\n\""), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("}"));
    EXPECT_EQ(load_settings_from(path), tricky);
}

TEST(SettingsFile, UnusableFilesGiveDefaults) {
    TempDir temp;
    const std::string path = temp / "s.json";
    struct Case {
        const char* what;
        std::string content;
        ClientSettings loaded;
    };
    const Case cases[] = {
        {"valid with an extra key", R"({"x":[1],"game_path":"g","nickname":"n"})", {"g", "n"}},
        {"values are kept untrimmed", "{\"game_path\":\"  g \",\"nickname\":\" n\"}\n", {"  g ", " n"}},
        {"only game_path", R"({"game_path":"g"})", {}},
        {"nickname a number", R"({"game_path":"g","nickname":42})", {}},
        {"nickname null", R"({"game_path":"g","nickname":null})", {}},
        {"duplicated key", R"({"game_path":"g","nickname":"n","nickname":"m"})", {}},
        {"trailing text", R"({"game_path":"g","nickname":"n"} x)", {}},
        {"not UTF-8", "{\"game_path\":\"g\xff\",\"nickname\":\"n\"}", {}},
        {"not JSON", "game_path=g", {}},
        {"empty", "", {}},
        {"an array", R"(["g","n",""])", {"g", "n"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::write_file(path, c.content).ok());
        EXPECT_EQ(load_settings_from(path), c.loaded) << c.what;
    }
    EXPECT_EQ(load_settings_from(temp / "missing.json"), ClientSettings{});
}

TEST(SettingsFile, FailedSaveKeepsTheOldFileAndNamesThePath) {
    TempDir temp;
    // A folder where the file should be: the rename over it fails.
    const std::string blocked = temp / "blocked.json";
    ASSERT_TRUE(platform::create_directories(blocked).ok());
    const Status into_folder = save_settings_to(blocked, {"g", "n"});
    ASSERT_FALSE(into_folder.ok());
    EXPECT_TRUE(into_folder.error().starts_with("failed to write " + blocked + ": ")) << into_folder.error();

    const std::string nowhere = platform::join_path(temp / "missing-folder", "s.json");
    const Status missing_folder = save_settings_to(nowhere, {"g", "n"});
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_TRUE(missing_folder.error().starts_with("failed to write " + nowhere + ": ")) << missing_folder.error();

    // No temporary file is left behind, and an existing file survives.
    const std::string path = temp / "kept.json";
    ASSERT_TRUE(save_settings_to(path, {"old", "n"}).ok());
    ASSERT_FALSE(save_settings_to(path, {"g\xff", "n"}).ok());
    EXPECT_EQ(load_settings_from(path), (ClientSettings{"old", "n"}));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(test::fs_path(temp.path()))) {
        left.push_back(test::utf8_string(entry.path().filename()));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"blocked.json", "kept.json"}));
}

TEST(SettingsFile, TextThatIsNotUtf8CannotBeSaved) {
    TempDir temp;
    const Status saved = save_settings_to(temp / "s.json", {"g", "\xff"});
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().starts_with("settings JSON failed: ")) << saved.error();
}

TEST(RandomNickname, SixDigits) {
    for (int round = 0; round < 50; ++round) {
        const std::string nickname = random_nickname();
        ASSERT_EQ(nickname.size(), 6u);
        EXPECT_EQ(nickname.find_first_not_of("0123456789"), std::string::npos) << nickname;
    }
}

// Notepad saves UTF-8 with a byte order mark; such a file is still the
// player's settings.
TEST(SettingsFile, LeadingByteOrderMarkIsAllowed) {
    const Result<ClientSettings> parsed =
        parse_settings("\xEF\xBB\xBF{\"game_path\":\"D:\\\\YR\",\"nickname\":\"玩家\"}");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, (ClientSettings{"D:\\YR", "玩家"}));
    EXPECT_FALSE(parse_settings("\xEF\xBB\xBF\xEF\xBB\xBF{}").ok()) << "one mark, not two";
}

TEST(SettingsAtStart, AnUnusableFileIsKeptAsideBeforeDefaults) {
    TempDir temp;
    const std::string path = temp / "vantorel.settings.json";
    for (const std::string& text : {std::string("{\"game_path\":\"D:\\\\YR\""), std::string("\xFF\xFE{}"),
                                    std::string("{\"game_path\":1,\"nickname\":\"x\"}")}) {
        ASSERT_TRUE(platform::write_file(path, text).ok());
        EXPECT_EQ(load_settings_at_start(path), ClientSettings{});
        EXPECT_FALSE(platform::path_info(path).exists);
        EXPECT_EQ(*platform::read_file(path + ".bad"), text) << "the newest unusable file is kept";
    }

    const std::string good = "{\"game_path\":\"G\",\"nickname\":\"N\"}";
    ASSERT_TRUE(platform::write_file(path, good).ok());
    EXPECT_EQ(load_settings_at_start(path), (ClientSettings{"G", "N"}));
    EXPECT_EQ(*platform::read_file(path), good);

    // Not a file: left as it is.
    ASSERT_TRUE(platform::remove_file(path).ok());
    ASSERT_TRUE(platform::create_directories(path).ok());
    EXPECT_EQ(load_settings_at_start(path), ClientSettings{});
    EXPECT_TRUE(platform::path_info(path).is_directory);
}

TEST(SettingsAtStart, TemporaryFilesOfInterruptedSavesAreRemoved) {
    TempDir temp;
    const std::string path = temp / "vantorel.settings.json";
    for (const char* name : {"vantorel.settings.json.tmp-123", "vantorel.settings.json.tmp-9", "other.json.tmp-1",
                             "vantorel.settings.json.bad"}) {
        ASSERT_TRUE(platform::write_file(temp / name, "x").ok());
    }
    (void)load_settings_at_start(path);
    EXPECT_FALSE(platform::path_info(temp / "vantorel.settings.json.tmp-123").exists);
    EXPECT_FALSE(platform::path_info(temp / "vantorel.settings.json.tmp-9").exists);
    EXPECT_TRUE(platform::path_info(temp / "other.json.tmp-1").exists);
    EXPECT_TRUE(platform::path_info(temp / "vantorel.settings.json.bad").exists);
}

}  // namespace
}  // namespace vantorel::settings

namespace vantorel::settings {
namespace {

// The launched game's record: what is saved loads again; a missing or
// broken file is no record, never a failure.
TEST(GameRecordFile, RoundTripsAndReadsNothingFromABrokenFile) {
    test::TempDir temp;
    const std::string path = temp / "vantorel.game.json";
    EXPECT_EQ(load_game_record(path), GameRecord{});
    const GameRecord record{7, "lobby:9001", "房间-1", false};
    ASSERT_TRUE(save_game_record(path, record).ok());
    EXPECT_EQ(load_game_record(path), record);
    for (const char* broken : {"", "{", R"({"game_id":"7"})", R"({"game_id":7})"}) {
        ASSERT_TRUE(platform::write_file(path, broken).ok());
        EXPECT_EQ(load_game_record(path), GameRecord{}) << broken;
    }
}

}  // namespace
}  // namespace vantorel::settings
