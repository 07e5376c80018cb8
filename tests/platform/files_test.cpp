#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/helpers.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vantorel::platform {
namespace {

using test::fs_path;
using test::TempDir;

std::string every_byte_value() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

class FileContents : public testing::TestWithParam<std::string> {};

TEST_P(FileContents, ReadGivesBackExactlyWhatWasWritten) {
    TempDir temp;
    const std::string path = temp / "data.bin";
    ASSERT_TRUE(write_file(path, GetParam()));
    const Result<std::string> read = read_file(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, GetParam());
}

// Line ends and ^Z would be changed by any text-mode layer on Windows.
INSTANTIATE_TEST_SUITE_P(Contents, FileContents,
                         testing::Values(std::string(), every_byte_value(),
                                         std::string("a\r\nb\nc\r\x1a"
                                                     "d"),
                                         std::string(3 * 1024 * 1024 + 17, '\0') + "end"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return "contents" + std::to_string(info.index);
                         });

TEST(FileReading, TheStartStopsAtTheLimit) {
    TempDir temp;
    const std::string path = temp / "big.bin";
    const std::string bytes = std::string(3 * 64 * 1024 + 5, 'x') + every_byte_value();
    ASSERT_TRUE(write_file(path, bytes));
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{64 * 1024 + 1}, bytes.size(),
                                    bytes.size() + 1, std::size_t{100 * 1024 * 1024}}) {
        const Result<std::string> read = read_file_start(path, limit);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, bytes.substr(0, limit)) << limit;
    }
}

TEST(FileTimes, ModifiedTimeIsTheLastWrite) {
    TempDir temp;
    const std::string path = temp / "时间.bin";
    const std::uint64_t before = static_cast<std::uint64_t>(unix_time_nanoseconds());
    ASSERT_TRUE(write_file(path, "x"));
    const std::uint64_t after = static_cast<std::uint64_t>(unix_time_nanoseconds());
    const Result<std::uint64_t> written = modified_time(path);
    ASSERT_TRUE(written) << written.error();
    // File systems keep times more coarsely than the clock.
    constexpr std::uint64_t slack = 2'000'000'000;
    EXPECT_GE(*written, before - slack);
    EXPECT_LE(*written, after + slack);

    ASSERT_TRUE(test::set_modified_time(path, 1'000'000'000));
    EXPECT_EQ(modified_time(path).value(), 1'000'000'000'000'000'000u);
}

TEST(FileWriting, WriteReplacesTheWholeFile) {
    TempDir temp;
    const std::string path = temp / "settings.json";
    ASSERT_TRUE(write_file(path, "a much longer first version"));
    ASSERT_TRUE(write_file(path, "short"));
    EXPECT_EQ(read_file(path).value(), "short");
}

TEST(FileWriting, AppendCreatesAMissingFileThenAddsToItsEnd) {
    TempDir temp;
    const std::string path = temp / "lobby.log";
    ASSERT_TRUE(append_file(path, "first\n"));
    ASSERT_TRUE(append_file(path, "second\n"));
    EXPECT_EQ(read_file(path).value(), "first\nsecond\n");
}

TEST(FileWriting, ReplaceMovesTheNewFileOverTheOld) {
    TempDir temp;
    const std::string target = temp / "settings.json";
    const std::string fresh = temp / "settings.json.tmp";
    ASSERT_TRUE(write_file(target, "old"));
    ASSERT_TRUE(write_file(fresh, "new"));
    ASSERT_TRUE(replace_file(fresh, target));
    EXPECT_EQ(read_file(target).value(), "new");
    EXPECT_FALSE(path_info(fresh).exists);
}

TEST(FileWriting, ReplaceToANewNameAndRemove) {
    TempDir temp;
    ASSERT_TRUE(write_file(temp / "a", "data"));
    ASSERT_TRUE(replace_file(temp / "a", temp / "b"));
    EXPECT_EQ(read_file(temp / "b").value(), "data");
    ASSERT_TRUE(remove_file(temp / "b"));
    EXPECT_FALSE(path_info(temp / "b").exists);
}

struct FailureCase {
    const char* label;
    Status (*operation)(const TempDir& temp);
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

Status status_of(const Result<std::string>& read) { return read ? Status() : read.failure(); }

class FileFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(FileFailure, GivesTheSystemsText) {
    TempDir temp;
    ASSERT_TRUE(create_directories(temp / "folder"));
    ASSERT_TRUE(write_file(temp / "file", "x"));
    const Status status = GetParam().operation(temp);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("(os error "), std::string::npos) << status.error();
    EXPECT_GT(status.error().find("(os error "), 0u) << "no description before the code";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileFailure,
    testing::Values(
        FailureCase{"write into a missing folder",
                    [](const TempDir& t) { return write_file(join_path(t / "absent", "file"), "x"); }},
        FailureCase{"write where a folder is", [](const TempDir& t) { return write_file(t / "folder", "x"); }},
        FailureCase{"append where a folder is", [](const TempDir& t) { return append_file(t / "folder", "x"); }},
        FailureCase{"read a missing file", [](const TempDir& t) { return status_of(read_file(t / "absent")); }},
        FailureCase{"read a folder", [](const TempDir& t) { return status_of(read_file(t / "folder")); }},
        FailureCase{"read the start of a missing file",
                    [](const TempDir& t) { return status_of(read_file_start(t / "absent", 1)); }},
        FailureCase{"the time of a missing file",
                    [](const TempDir& t) {
                        const Result<std::uint64_t> time = modified_time(t / "absent");
                        return time ? Status() : time.failure();
                    }},
        FailureCase{"replace from a missing file",
                    [](const TempDir& t) { return replace_file(t / "absent", t / "file"); }},
        FailureCase{"remove a missing file", [](const TempDir& t) { return remove_file(t / "absent"); }},
        FailureCase{"create a folder where a file is",
                    [](const TempDir& t) { return create_directories(join_path(t / "file", "sub")); }}),
    [](const testing::TestParamInfo<FailureCase>& info) { return "case" + std::to_string(info.index); });

#ifndef _WIN32
TEST(FileFailure, WriteIntoAReadOnlyFolderFailsCleanly) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir temp;
    const std::string folder = temp / "locked";
    ASSERT_TRUE(create_directories(folder));
    using std::filesystem::perms;
    std::filesystem::permissions(fs_path(folder), perms::owner_read | perms::owner_exec);
    const Status status = write_file(join_path(folder, "settings.json"), "x");
    std::filesystem::permissions(fs_path(folder), perms::owner_all);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("(os error "), std::string::npos) << status.error();
    EXPECT_FALSE(path_info(join_path(folder, "settings.json")).exists);
}
#endif

struct PathInfoCase {
    const char* label;
    const char* name;
    PathInfo expected;
};
void PrintTo(const PathInfoCase& c, std::ostream* out) { *out << c.label; }

class PathInfoKinds : public testing::TestWithParam<PathInfoCase> {};

// The folder holds a file, a folder and, where links are easy to make, links
// to both and one to nothing: links count as what they point at.
TEST_P(PathInfoKinds, TellsWhatThePathNames) {
    TempDir temp;
    ASSERT_TRUE(write_file(temp / "file", "x"));
    ASSERT_TRUE(create_directories(temp / "folder"));
#ifndef _WIN32
    std::filesystem::create_directory_symlink(fs_path(temp / "folder"), fs_path(temp / "link-to-folder"));
    std::filesystem::create_symlink(fs_path(temp / "file"), fs_path(temp / "link-to-file"));
    std::filesystem::create_symlink(fs_path(temp / "absent"), fs_path(temp / "dangling-link"));
#endif
    const PathInfo info = path_info(temp / GetParam().name);
    EXPECT_EQ(info.exists, GetParam().expected.exists);
    EXPECT_EQ(info.is_file, GetParam().expected.is_file);
    EXPECT_EQ(info.is_directory, GetParam().expected.is_directory);
}

// Outside the macro below: a directive inside a macro's arguments is not portable.
const PathInfoCase path_info_cases[] = {
    PathInfoCase{"missing", "absent", {false, false, false}},
    PathInfoCase{"file", "file", {true, false, true}},
    PathInfoCase{"folder", "folder", {true, true, false}},
#ifndef _WIN32
    PathInfoCase{"link to a folder", "link-to-folder", {true, true, false}},
    PathInfoCase{"link to a file", "link-to-file", {true, false, true}},
    PathInfoCase{"link to nothing", "dangling-link", {false, false, false}},
#endif
};
INSTANTIATE_TEST_SUITE_P(Cases, PathInfoKinds, testing::ValuesIn(path_info_cases),
                         [](const testing::TestParamInfo<PathInfoCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(Folders, CreateDirectoriesMakesEveryMissingLevelAndAcceptsExistingOnes) {
    TempDir temp;
    const std::string deep = join_path(join_path(temp / "a", "b"), "c");
    ASSERT_TRUE(create_directories(deep));
    EXPECT_TRUE(path_info(deep).is_directory);
    EXPECT_TRUE(create_directories(deep));
    EXPECT_TRUE(create_directories(deep + path_separator));
    EXPECT_TRUE(create_directories(temp.path()));
}

// Every operation on a path whose folder and file names are Chinese.
TEST(Folders, ChineseNamesWorkThroughout) {
    TempDir temp;
    const std::string folder = join_path(temp / "中文 目录", "玩家");
    ASSERT_TRUE(create_directories(folder));
    EXPECT_TRUE(path_info(folder).is_directory);
    const std::string file = join_path(folder, "设置.json");
    ASSERT_TRUE(write_file(file, "数据"));
    ASSERT_TRUE(append_file(file, "!"));
    EXPECT_TRUE(path_info(file).is_file);
    EXPECT_EQ(read_file(file).value(), "数据!");
    const std::string moved = join_path(folder, "新 设置.json");
    ASSERT_TRUE(replace_file(file, moved));
    EXPECT_EQ(read_file(moved).value(), "数据!");
    EXPECT_TRUE(std::filesystem::exists(fs_path(moved)));
    ASSERT_TRUE(remove_file(moved));
    EXPECT_FALSE(path_info(moved).exists);
}

TEST(Folders, ListingNamesEveryEntryOnce) {
    TempDir temp;
    ASSERT_TRUE(write_file(temp / "a.txt", "").ok());
    ASSERT_TRUE(write_file(temp / "中文 名字.json", "").ok());
    ASSERT_TRUE(create_directories(temp / "子目录").ok());
    Result<std::vector<std::string>> names = list_folder(temp.path());
    ASSERT_TRUE(names.ok()) << names.error();
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.txt", "中文 名字.json", "子目录"}));

    const Result<std::vector<std::string>> missing = list_folder(temp / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

TEST(Folders, ExecutablePathNamesTheRunningTestProgram) {
    const Result<std::string> path = executable_path();
    ASSERT_TRUE(path) << path.error();
    const std::string name = test::executable_name("platform_test");
    ASSERT_GT(path->size(), name.size());
    EXPECT_EQ(path->substr(path->size() - name.size() - 1), path_separator + name);
    EXPECT_TRUE(path_info(*path).is_file);
}

struct PathCase {
    std::string folder;
    std::string name;
    std::string joined;
    std::string parent;  // of the joined path
};

class PathJoining : public testing::TestWithParam<PathCase> {};

TEST_P(PathJoining, JoinsWithOneSeparatorAndFindsTheParentAgain) {
    EXPECT_EQ(join_path(GetParam().folder, GetParam().name), GetParam().joined);
    EXPECT_EQ(parent_folder(GetParam().joined), GetParam().parent);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Cases, PathJoining,
    testing::Values(PathCase{R"(C:\games)", "ra2.exe", R"(C:\games\ra2.exe)", R"(C:\games)"},
                    PathCase{R"(C:\games\)", "ra2.exe", R"(C:\games\ra2.exe)", R"(C:\games)"},
                    PathCase{"C:/games/", "ra2.exe", "C:/games/ra2.exe", "C:/games"},
                    PathCase{R"(C:\)", "games", R"(C:\games)", R"(C:\)"}, PathCase{"C:/", "games", "C:/games", "C:/"},
                    PathCase{R"(C:\games/mods)", "x.ini", R"(C:\games/mods\x.ini)", R"(C:\games/mods)"},
                    PathCase{"", "ra2.exe", "ra2.exe", ""}));
#else
INSTANTIATE_TEST_SUITE_P(Cases, PathJoining,
                         testing::Values(PathCase{"/games", "ra2", "/games/ra2", "/games"},
                                         PathCase{"/games/", "ra2", "/games/ra2", "/games"},
                                         PathCase{"/", "games", "/games", "/"},
                                         PathCase{"games", "ra2", "games/ra2", "games"},
                                         PathCase{"", "ra2", "ra2", ""}));
#endif

}  // namespace
}  // namespace vantorel::platform
