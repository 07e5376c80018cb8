#include "launcher/game_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"
#include "support/helpers.h"

namespace vantorel::launcher {
namespace {

using test::TempDir;

// Makes a folder holding the named files (empty files).
std::string make_folder(const std::string& path, std::initializer_list<std::string_view> files) {
    EXPECT_TRUE(platform::create_directories(path).ok()) << path;
    for (const std::string_view name : files) {
        EXPECT_TRUE(platform::write_file(platform::join_path(path, std::string(name)), "").ok());
    }
    return path;
}

std::string make_game(const std::string& path, bool with_runtime = false) {
    make_folder(path, {"gamemd.exe", "ra2.mix", "ra2md.mix", "binkw32.dll"});
    if (with_runtime)
        make_folder(path, {"Syringe.exe", "gamemd-spawn.exe", "Ares.dll", "CnCNet-Spawner.dll", "Phobos.dll"});
    return path;
}

TEST(NormalizeGamePath, TrimsSpaceThenEveryQuote) {
    struct Case {
        std::string typed;
        std::string cleaned;  // empty: refused
    };
    const Case cases[] = {
        {"  D:\\Games\\YR  ", "D:\\Games\\YR"},
        {"\"D:\\Games\\YR\"", "D:\\Games\\YR"},
        {"\"\" D:\\Games\\YR \"\"", " D:\\Games\\YR "},
        {"\u3000\"C:\\中文 目录\"\t", "C:\\中文 目录"},
        {"a\"b", "a\"b"},
        {"", ""},
        {"   ", ""},
        {"\"\"\"\"", ""},
        {" \" \" ", " "},
    };
    for (const Case& c : cases) {
        const auto cleaned = normalize_game_path(c.typed);
        if (c.cleaned.empty()) {
            ASSERT_FALSE(cleaned.ok()) << c.typed;
            EXPECT_EQ(cleaned.error(), "请先在设置中填写 CnCNet YR 游戏目录");
        } else {
            ASSERT_TRUE(cleaned.ok()) << c.typed;
            EXPECT_EQ(*cleaned, c.cleaned);
        }
    }
}

TEST(ValidateGameFolder, ReportsTheFirstProblem) {
    TempDir temp;
    const std::string complete = make_game(temp / "完整 游戏");
    const std::string no_ra2 = make_folder(temp / "no-ra2", {"gamemd.exe", "ra2md.mix"});
    const std::string ra2_is_folder = make_game(temp / "ra2-folder");
    ASSERT_TRUE(platform::remove_file(platform::join_path(ra2_is_folder, "ra2.mix")).ok());
    ASSERT_TRUE(platform::create_directories(platform::join_path(ra2_is_folder, "ra2.mix")).ok());
    const std::string only_ra2md_missing = make_folder(temp / "no-ra2md", {"gamemd.exe", "ra2.mix", "binkw32.dll"});
    const std::string gamemd = platform::join_path(complete, "gamemd.exe");

    struct Case {
        std::string path;
        std::string problem;  // empty: valid
    };
    const Case cases[] = {
        {complete, ""},
        {temp / "missing", "游戏目录不存在: " + (temp / "missing")},
        {gamemd, "游戏目录不存在: " + gamemd},
        {no_ra2, "当前目录不是有效的尤里的复仇目录，缺少 ra2.mix"},
        {ra2_is_folder, "当前目录不是有效的尤里的复仇目录，缺少 ra2.mix"},
        {only_ra2md_missing, "当前目录不是有效的尤里的复仇目录，缺少 ra2md.mix"},
    };
    for (const Case& c : cases) {
        const Status status = validate_game_folder(c.path);
        EXPECT_EQ(status.ok() ? "" : status.error(), c.problem) << c.path;
    }
}

TEST(CheckRuntimeFiles, ReportsTheFirstMissingRuntimeFile) {
    TempDir temp;
    const std::string game = make_game(temp / "game");
    const Status none = check_runtime_files(game);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "游戏目录缺少 Syringe.exe，请先安装/导入 CnCNet YR 运行库");

    make_folder(game, {"Syringe.exe", "gamemd-spawn.exe", "Ares.dll", "CnCNet-Spawner.dll"});
    const Status no_phobos = check_runtime_files(game);
    ASSERT_FALSE(no_phobos.ok());
    EXPECT_EQ(no_phobos.error(), "游戏目录缺少 Phobos.dll，请先安装/导入 CnCNet YR 运行库");

    make_folder(game, {"Phobos.dll"});
    EXPECT_TRUE(check_runtime_files(game).ok());
    EXPECT_EQ(check_runtime_files(temp / "missing").error(), "游戏目录不存在: " + (temp / "missing"));
}

TEST(GameFolderQuestions, AnswerFromTheCleanedText) {
    TempDir temp;
    const std::string ready = make_game(temp / "ready", true);
    const std::string bare = make_game(temp / "bare");
    EXPECT_TRUE(is_valid_game_folder("  \"" + ready + "\" "));
    EXPECT_TRUE(is_runtime_ready("\"" + ready + "\""));
    EXPECT_TRUE(is_valid_game_folder(bare));
    EXPECT_FALSE(is_runtime_ready(bare));
    for (const char* blank : {"", "  ", "\"\""}) {
        EXPECT_FALSE(is_valid_game_folder(blank));
        EXPECT_FALSE(is_runtime_ready(blank));
    }
}

// Sets the three variables detection reads, and puts them back afterwards.
class DetectGameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : names) saved_.push_back(platform::get_environment(name));
    }
    void TearDown() override {
        for (std::size_t index = 0; index < std::size(names); ++index)
            platform::set_environment(names[index], saved_[index]);
    }
    static void set(const char* x86, const char* program_files, const char* drive) {
        platform::set_environment("ProgramFiles(x86)", x86 ? std::optional<std::string>(x86) : std::nullopt);
        platform::set_environment("ProgramFiles",
                                  program_files ? std::optional<std::string>(program_files) : std::nullopt);
        platform::set_environment("SystemDrive", drive ? std::optional<std::string>(drive) : std::nullopt);
    }
    static std::string native(std::string windows_path) {
        for (char& c : windows_path) {
            if (c == '\\') c = platform::path_separator;
        }
        return windows_path;
    }

    static constexpr const char* names[] = {"ProgramFiles(x86)", "ProgramFiles", "SystemDrive"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(DetectGameFolder, CandidatesFollowTheVariablesInOrder) {
    set("X86", "PF", "Q:");
    const std::vector<std::string> all = install_candidates();
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all[0], platform::join_path("X86", native("EA Games\\Command & Conquer Red Alert II")));
    EXPECT_EQ(all[5], platform::join_path("X86", "CnCNetYR"));
    EXPECT_EQ(all[6], platform::join_path("PF", native("EA Games\\Command & Conquer Red Alert II")));
    EXPECT_EQ(all[12],
              std::string("Q:") + platform::path_separator + native("EA Games\\Command & Conquer Red Alert II"));
    EXPECT_EQ(all[18], "C:\\CnCNetYR");

    set(nullptr, "PF", nullptr);
    const std::vector<std::string> some = install_candidates();
    ASSERT_EQ(some.size(), 7u);
    EXPECT_EQ(some[0], platform::join_path("PF", native("EA Games\\Command & Conquer Red Alert II")));

    set(nullptr, nullptr, nullptr);
    EXPECT_EQ(install_candidates(), std::vector<std::string>{"C:\\CnCNetYR"});
}

TEST_F(DetectGameFolder, FindsTheFirstInstalledGame) {
    TempDir temp;
    const std::string x86 = temp / "Program Files (x86)";
    const std::string program_files = temp / "程序";
    make_game(platform::join_path(program_files, "CnCNetYR"));
    make_game(platform::join_path(x86, native("Origin Games\\Command and Conquer Red Alert II")));
    // Files only partly there: not a game.
    make_folder(platform::join_path(x86, native("EA Games\\Command & Conquer Red Alert II")), {"gamemd.exe"});

    set(x86.c_str(), program_files.c_str(), nullptr);
    EXPECT_EQ(detect_game_folder(), platform::join_path(x86, native("Origin Games\\Command and Conquer Red Alert II")));

    set(nullptr, program_files.c_str(), nullptr);
    EXPECT_EQ(detect_game_folder(), platform::join_path(program_files, "CnCNetYR"));

    set((temp / "empty").c_str(), nullptr, nullptr);
    EXPECT_EQ(detect_game_folder(), std::nullopt);
}

}  // namespace
}  // namespace vantorel::launcher
