/*
 * Starts real child processes through spawn_process and checks what reaches them and what comes
 * back: arguments, working folder, exit code, output, start failures and PATH lookup. Many tests
 * build a ProcessSpec with helper_spec, which aims it at the print_args helper, and hand it to
 * run, which drains the output before it waits for the exit code. The helper prints its arguments
 * as hex lines, so spaces, line breaks and non-ASCII text survive the trip back through
 * decode_hex_lines. Tests of lifetime, pipes and output modes call spawn_process directly because
 * they need the ChildProcess in hand. Standard output and PATH belong to the whole test process,
 * so guard objects put them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/helpers.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantorel::platform {
namespace {

using test::decode_hex_lines;
using test::fs_path;
using test::TempDir;

// Set during static initialisation, so helper_program has to work without anything that main or a
// fixture prepares.
const std::string print_args = test::helper_program("print_args");

// Turns a failed read into a recorded test failure plus an empty string, so callers can compare
// the result directly. ADD_FAILURE is used since the ASSERT macros need a function returning void.
std::string read_all(PipeReader& pipe) {
    Result<std::string> data = test::read_all(pipe);
    if (!data) ADD_FAILURE() << "reading the pipe failed: " << data.error();
    return data ? *data : std::string();
}

struct Outcome {
    // Stays -1 when the spawn or the wait failed. No test expects -1, so such a run cannot pass an
    // exit code check by accident.
    int exit_code = -1;
    std::string output;
};

// Runs the launch to its end with standard output on a pipe.
Outcome run(ProcessSpec launch) {
    // Replaces whatever stdout mode the caller chose; the stderr mode is left as given.
    launch.stdout_mode = OutputMode::pipe;
    Result<ChildProcess> child = spawn_process(launch);
    if (!child) {
        ADD_FAILURE() << "spawn failed: " << child.error();
        return {};
    }
    Outcome outcome;
    // Read before waiting: a child with more output than the pipe holds blocks in its write and
    // would never exit if nobody drained it.
    outcome.output = read_all(child->stdout_pipe());
    const Result<int> code = child->wait();
    if (!code) {
        ADD_FAILURE() << "wait failed: " << code.error();
        // Output read so far is kept, with the exit code still at -1.
        return outcome;
    }
    outcome.exit_code = *code;
    return outcome;
}

// Leaves the working folder empty and the output modes at their defaults, so a test sets only what
// it is about.
ProcessSpec helper_spec(std::vector<std::string> arguments) {
    ProcessSpec launch;
    launch.program = print_args;
    launch.arguments = std::move(arguments);
    launch.no_window = true;
    return launch;
}

// A copy of the helper program under another path, still runnable.
void copy_helper(const std::string& to) {
    std::filesystem::copy_file(fs_path(print_args), fs_path(to));
    // Adds the owner's rights to those already on the copy instead of replacing them.
    std::filesystem::permissions(fs_path(to), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// The label is for failure messages only. Test names come from the case index, because GoogleTest
// does not accept spaces in them.
struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as ArgumentCase.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.label; }

class ArgumentRoundTrip : public testing::TestWithParam<ArgumentCase> {};

// The child parses its command line the standard way, so this checks the
// quoting on Windows and the plain argv hand-over elsewhere.
TEST_P(ArgumentRoundTrip, ChildReceivesExactlyTheArguments) {
    const Outcome outcome = run(helper_spec(GetParam().arguments));
    EXPECT_EQ(outcome.exit_code, 0);
    // Comparing whole vectors also checks the count and order, so a dropped empty argument or one
    // split at a space fails.
    EXPECT_EQ(decode_hex_lines(outcome.output), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRoundTrip,
    testing::Values(ArgumentCase{"no arguments", {}},
                    ArgumentCase{"spaces", {"two words", " leading", "trailing ", "   "}},
                    ArgumentCase{"embedded quotes", {R"(say "hi")", "\"", R"("")", R"(a"b"c)"}},
                    ArgumentCase{"trailing backslashes", {R"(C:\games\)", R"(C:\Program Files\)", R"(\\)", R"(\ \)"}},
                    ArgumentCase{"backslashes before quotes", {R"(a\"b)", R"(a\\"b)", R"(\\\" x)", R"(\"")"}},
                    ArgumentCase{"empty arguments", {"", "a", "", "", "b", ""}},
                    ArgumentCase{"tabs and line breaks", {"a\tb", "\t", "line\nbreak", "v\vtab"}},
                    ArgumentCase{"Chinese", {"中文", "玩家 名字", R"(C:\游戏\ra2.exe)"}},
                    ArgumentCase{"game-like switches", {"-SPAWN", "-CD", R"(/path:C:\My Games\)", "-LOG"}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return "case" + std::to_string(info.index); });

TEST(ProcessWorkingFolder, EmptyMeansTheParentsFolder) {
    const Outcome outcome = run(helper_spec({"--cwd"}));
    const std::vector<std::string> lines = decode_hex_lines(outcome.output);
    ASSERT_EQ(lines.size(), 1u);
    // Compares the folders themselves, not their spelling, so a symbolic link in either path does
    // no harm.
    EXPECT_TRUE(std::filesystem::equivalent(fs_path(lines[0]), std::filesystem::current_path()));
}

class ProcessInFolder : public testing::TestWithParam<std::string> {};

// The program itself lives in the folder too, so its path goes through the
// same conversions as the working folder.
TEST_P(ProcessInFolder, ChildStartsFromAndRunsInTheFolder) {
    TempDir temp;
    const std::string folder = temp / GetParam();
    ASSERT_TRUE(create_directories(folder));
    // The program name has a space and Chinese characters of its own, so even the "plain" folder
    // case tests a non-ASCII program path.
    const std::string program = join_path(folder, test::executable_name("print args 程序"));
    copy_helper(program);

    ProcessSpec launch = helper_spec({"--cwd"});
    launch.program = program;
    launch.working_directory = folder;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.exit_code, 0);
    const std::vector<std::string> lines = decode_hex_lines(outcome.output);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::filesystem::equivalent(fs_path(lines[0]), fs_path(folder))) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Folders, ProcessInFolder, testing::Values("plain", "with space", "中文 目录"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return "folder" + std::to_string(info.index);
                         });

class ProcessExitCode : public testing::TestWithParam<int> {};

TEST_P(ProcessExitCode, WaitGivesTheCodeTheChildExitedWith) {
    EXPECT_EQ(run(helper_spec({"--exit", std::to_string(GetParam())})).exit_code, GetParam());
}

// 255 is the largest code that survives everywhere: POSIX keeps only the low eight bits, so 256
// would come back as 0.
INSTANTIATE_TEST_SUITE_P(Codes, ProcessExitCode, testing::Values(0, 1, 3, 42, 255));

TEST(ProcessLifetime, KillEndsARunningChild) {
    // The sleep far outlasts the test, so the child is still running when kill is called. If kill
    // did nothing, wait would last the full minute.
    Result<ChildProcess> child = spawn_process(helper_spec({"--sleep-ms", "60000"}));
    ASSERT_TRUE(child) << child.error();
    // Zero is the id of an object that holds no child, as the move test below shows.
    EXPECT_NE(child->id(), 0u);
    EXPECT_NE(child->id(), current_process_id());
    child->kill();
    const Result<int> code = child->wait();
    ASSERT_TRUE(code) << code.error();
#ifdef _WIN32
    EXPECT_NE(*code, 0);
#else
    // A death by signal is reported the way shells do it, as 128 plus the signal number, here 137.
    EXPECT_EQ(*code, 128 + 9);  // SIGKILL
#endif
}

// The child sleeps before it writes, so its output only arrives if dropping
// the ChildProcess left it running.
TEST(ProcessLifetime, DestroyingTheObjectLeavesTheChildRunning) {
    PipeReader output;
    {
        ProcessSpec launch = helper_spec({"--sleep-ms", "300"});
        launch.stdout_mode = OutputMode::pipe;
        Result<ChildProcess> child = spawn_process(launch);
        ASSERT_TRUE(child) << child.error();
        // The pipe is moved out so that it outlives the ChildProcess, which is destroyed at the
        // end of this block while the child still sleeps.
        output = std::move(child->stdout_pipe());
    }
    EXPECT_EQ(read_all(output), "awake\n");
}

TEST(ProcessLifetime, MovesCarryTheChildAndEmptyTheSource) {
    ProcessSpec launch = helper_spec({"moved"});
    launch.stdout_mode = OutputMode::pipe;
    Result<ChildProcess> spawned = spawn_process(launch);
    ASSERT_TRUE(spawned) << spawned.error();
    // Taken before the moves, to compare with the id the final owner reports.
    const std::uint32_t id = spawned->id();
    ChildProcess constructed(std::move(*spawned));
    ChildProcess assigned;
    assigned = std::move(constructed);

    EXPECT_EQ(assigned.id(), id);
    // The moved-from object is used on purpose: it must act as empty, with id 0, a closed pipe and
    // a wait that fails instead of blocking.
    EXPECT_EQ(constructed.id(), 0u);
    EXPECT_FALSE(constructed.stdout_pipe().is_open());
    EXPECT_FALSE(constructed.wait());
    EXPECT_EQ(decode_hex_lines(read_all(assigned.stdout_pipe())), std::vector<std::string>{"moved"});
    const Result<int> code = assigned.wait();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    // A second wait must not touch an identifier the system may have reused.
    EXPECT_FALSE(assigned.wait());
}

struct StartFailureCase {
    const char* label;
    // Gives the launch to start and a text the failure must contain.
    std::pair<ProcessSpec, std::string> (*make)(const TempDir& temp);
};
void PrintTo(const StartFailureCase& c, std::ostream* out) { *out << c.label; }

class ProcessStartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(ProcessStartFailure, IsAFailedResultNotAChildThatExits) {
    TempDir temp;
    const auto [launch, expected] = GetParam().make(temp);
    const Result<ChildProcess> child = spawn_process(launch);
    ASSERT_FALSE(child) << "a child was started";
    // The pattern below must match the whole message: text without double quotes, then the number,
    // as in "No such file or directory (os error 2)".
    EXPECT_NE(child.error().find(expected), std::string::npos) << child.error();
    // The system's text alone: callers put it after words of their own, in
    // the player's language.
    EXPECT_TRUE(std::regex_match(child.error(), std::regex(R"([^"]+ \(os error [0-9]+\))"))) << child.error();
    EXPECT_EQ(child.error().find(launch.program), std::string::npos) << child.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessStartFailure,
    testing::Values(StartFailureCase{"missing program path",
                                     [](const TempDir& temp) {
                                         ProcessSpec launch = helper_spec({});
                                         launch.program = temp / test::executable_name("absent");
                                         return std::pair{launch, std::string("(os error ")};
                                     }},
                    StartFailureCase{"bare name found nowhere on PATH",
                                     [](const TempDir&) {
                                         ProcessSpec launch = helper_spec({});
                                         launch.program = "vantorel-absent-program";
                                         // Error 2 means "file not found" on both Windows and
                                         // POSIX, so the exact number can be checked here. The
                                         // other cases check only the prefix, since their numbers
                                         // may differ between systems.
                                         return std::pair{launch, std::string("(os error 2)")};
                                     }},
                    StartFailureCase{"missing working folder",
                                     [](const TempDir& temp) {
                                         ProcessSpec launch = helper_spec({});
                                         // The program itself is valid, so only the folder can
                                         // make the start fail.
                                         launch.working_directory = temp / "absent";
                                         return std::pair{launch, std::string("(os error ")};
                                     }},
                    StartFailureCase{"file that is not a program",
                                     [](const TempDir& temp) {
                                         ProcessSpec launch = helper_spec({});
                                         launch.program = temp / test::executable_name("not-a-program");
                                         (void)write_file(launch.program, "this is text, not a program\n");
                                         // Makes the text file executable, so that on POSIX the
                                         // start fails over its content and not over a missing
                                         // execute permission.
                                         std::filesystem::permissions(fs_path(launch.program),
                                                                      std::filesystem::perms::owner_all);
                                         return std::pair{launch, std::string("(os error ")};
                                     }},
                    StartFailureCase{"folder as the program",
                                     [](const TempDir& temp) {
                                         ProcessSpec launch = helper_spec({});
                                         launch.program = temp.path();
                                         return std::pair{launch, std::string("(os error ")};
                                     }}),
    [](const testing::TestParamInfo<StartFailureCase>& info) { return "case" + std::to_string(info.index); });

// Points our own standard output at a file for a while, to see what a child
// that inherits it writes there.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string& path) {
#ifdef _WIN32
        saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
        file_ = CreateFileW(fs_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, file_);
#else
        // Sends text already buffered to the real output first; otherwise it could end up in the
        // file and spoil the exact comparison.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        // O_CLOEXEC keeps this extra descriptor out of children. dup2 does not copy that flag, so
        // descriptor 1 itself is still inherited.
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
#endif
    }
    ~StdoutToFile() {
#ifdef _WIN32
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(file_);
#else
        // Restoring descriptor 1 also closes the file that was there.
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
#endif
    }

private:
#ifdef _WIN32
    HANDLE saved_;
    HANDLE file_;
#else
    int saved_;
#endif
};

class ProcessOutputMode : public testing::TestWithParam<OutputMode> {};

// The helper exits with 3 when a write fails, so a zero exit code also shows
// the null device accepted the output.
TEST_P(ProcessOutputMode, OutputGoesWhereTheSpecSays) {
    TempDir temp;
    const std::string captured = temp / "stdout.txt";
    ProcessSpec launch = helper_spec({"out"});
    launch.stdout_mode = GetParam();
    // Lives outside the block so that the result can be checked after standard output is restored.
    // It starts as a failure until wait replaces it.
    Result<int> code = fail("not run");
    {
        const StdoutToFile redirect(captured);
        Result<ChildProcess> child = spawn_process(launch);
        ASSERT_TRUE(child) << child.error();
        // Neither mode under test creates a pipe, so both pipe objects must be closed.
        EXPECT_FALSE(child->stdout_pipe().is_open());
        EXPECT_FALSE(child->stderr_pipe().is_open());
        code = child->wait();
    }
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    const Result<std::string> written = read_file(captured);
    ASSERT_TRUE(written) << written.error();
    // 6f 75 74 is "out" in hex. The redirect creates the file in both modes, so with the null
    // device it can be read and must be empty.
    EXPECT_EQ(*written, GetParam() == OutputMode::inherit ? "6f7574\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessOutputMode, testing::Values(OutputMode::inherit, OutputMode::null_device),
                         [](const testing::TestParamInfo<OutputMode>& info) {
                             return info.param == OutputMode::inherit ? "inherit" : "null_device";
                         });

// Far more than any pipe buffer: reading only one pipe at a time would block
// both sides for good.
TEST(ProcessPipes, BothStreamsDrainWhenReadTogether) {
    constexpr std::size_t amount = 4 * 1024 * 1024;
    ProcessSpec launch = helper_spec({"--stderr", std::to_string(amount)});
    launch.stdout_mode = OutputMode::pipe;
    launch.stderr_mode = OutputMode::pipe;
    Result<ChildProcess> child = spawn_process(launch);
    ASSERT_TRUE(child) << child.error();
    // launch::async is needed: a deferred task would run only at get, after the stdout read, and
    // the two processes would block each other. The lambda refers to child, which is declared
    // earlier and so outlives the future.
    std::future<std::string> errors =
        std::async(std::launch::async, [&child] { return read_all(child->stderr_pipe()); });
    EXPECT_EQ(read_all(child->stdout_pipe()), "done\n");
    const std::string error_output = errors.get();
    EXPECT_EQ(error_output.size(), amount);
    EXPECT_EQ(error_output.find_first_not_of('x'), std::string::npos);
    const Result<int> code = child->wait();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
}

// While long-lived children are being started on one thread, short ones on
// another must still reach end of data on their pipes: if a pipe end leaked
// into a long-lived child, the read would last as long as that child.
TEST(ProcessPipes, ConcurrentSpawnsDoNotShareEachOthersPipes) {
    // Filled only by the starting thread and read here only after starting.wait(), so it needs no
    // lock.
    std::vector<ChildProcess> sleepers;
    std::future<void> starting = std::async(std::launch::async, [&sleepers] {
        for (int i = 0; i < 6; ++i) {
            ProcessSpec launch = helper_spec({"--sleep-ms", "120000"});
            launch.stdout_mode = OutputMode::pipe;
            Result<ChildProcess> child = spawn_process(launch);
            // A failed spawn is not reported here; it shows in the count of 6 at the end.
            if (child) sleepers.push_back(std::move(*child));
        }
    });
    std::future<int> quick = std::async(std::launch::async, [] {
        int finished = 0;
        for (int i = 0; i < 12; ++i) {
            const std::vector<std::string> arguments{std::to_string(i)};
            // Each child gets its own number, so output that reached the wrong pipe would not
            // match.
            if (decode_hex_lines(run(helper_spec(arguments)).output) == arguments) ++finished;
        }
        return finished;
    });
    // The limit is well below the sleepers' 120 seconds, so a leaked pipe end shows as a timeout,
    // not as a slow pass.
    const bool in_time = quick.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    starting.wait();
    for (ChildProcess& sleeper : sleepers) {
        // The sleepers must end before the assertion can return. Destroying a ChildProcess does
        // not stop its child, and the destructor of quick waits for its thread, which a leaked
        // pipe would hold up until the sleepers exit.
        sleeper.kill();
        (void)sleeper.wait();
    }
    ASSERT_TRUE(in_time) << "a short-lived child's pipe stayed open in a long-lived one";
    EXPECT_EQ(quick.get(), 12);
    EXPECT_EQ(sleepers.size(), 6u);
}

// PATH restored whatever the test does.
class PathGuard {
public:
    PathGuard() : saved_(get_environment("PATH")) {}
    ~PathGuard() { set_environment("PATH", saved_); }

private:
    // Optional, to keep a PATH that is not set apart from an empty one.
    std::optional<std::string> saved_;
};

// The bare name has no ".exe" on Windows, and earlier PATH folders hold
// things of that name that cannot be run.
TEST(ProcessProgramSearch, BareNameIsFoundInThePathFolders) {
    TempDir temp;
    // Wine's system folder has a cmd.exe of its own, which the system's search
    // would find before any PATH folder.
    const std::string name = "cmd";
    const std::string decoy = temp / "decoy";
    // Folders bearing the searched names: the search must pass over entries that exist but are not
    // files.
    ASSERT_TRUE(create_directories(join_path(decoy, name)));
    ASSERT_TRUE(create_directories(join_path(decoy, name + ".exe")));
    const std::string plain = temp / "plain";
    ASSERT_TRUE(create_directories(plain));
    ASSERT_TRUE(write_file(join_path(plain, name), "not runnable"));
    const std::string bin = temp / "程序 bin";
    ASSERT_TRUE(create_directories(bin));
    copy_helper(join_path(bin, test::executable_name(name)));

#ifdef _WIN32
    const std::string folders = decoy + ";" + bin;
#else
    // The runnable copy comes last, so a search that stopped at the first matching name would
    // fail. The folder with the plain file is used only here, not on Windows.
    const std::string folders = decoy + ":" + plain + ":" + bin;
#endif
    // Must come before PATH is changed, since the constructor saves the current value.
    const PathGuard guard;
    set_environment("PATH", folders);
    ProcessSpec launch = helper_spec({"found"});
    launch.program = name;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.exit_code, 0);
    // The echoed argument proves that the helper copy ran and not some other program called cmd.
    EXPECT_EQ(decode_hex_lines(outcome.output), std::vector<std::string>{"found"});
}

}  // namespace
}  // namespace vantorel::platform
