#pragma once

// Test support for the PowerShell tasks: the fake_powershell helper copied
// into a folder of its own as powershell.exe and run in place of the
// system's by the runner it gives, and the behaviour it plays written for
// it. See tests/helpers/fake_powershell.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launcher/game_folder.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/powershell_task.h"
#include "support/helpers.h"

namespace vantorel::test {

// The steps the stand-in plays, in order.
class Behaviour {
public:
    Behaviour& out(std::string_view bytes) { return step("out " + to_hex(bytes)); }
    Behaviour& err(std::string_view bytes) { return step("err " + to_hex(bytes)); }
    Behaviour& out_lines(long count) { return step("out-lines " + std::to_string(count)); }
    Behaviour& err_lines(long count) { return step("err-lines " + std::to_string(count)); }
    Behaviour& touch(const std::string& path) { return step("touch " + to_hex(path)); }
    Behaviour& copy(const std::string& from, const std::string& to) {
        return step("copy " + to_hex(from) + " " + to_hex(to));
    }
    Behaviour& wait_for(const std::string& path) { return step("wait-for " + to_hex(path)); }
    Behaviour& sleep(std::chrono::milliseconds time) { return step("sleep " + std::to_string(time.count())); }
    // Fetches an http://127.0.0.1:PORT/... address into the file as the
    // download scripts do, reporting after every MiB and at least once a
    // period while bytes arrive.
    Behaviour& download(const std::string& url, const std::string& file, std::chrono::milliseconds period) {
        return step("download " + to_hex(url) + " " + to_hex(file) + " " + std::to_string(period.count()));
    }
    Behaviour& exit(int code) { return step("exit " + std::to_string(code)); }
    const std::string& text() const { return text_; }

private:
    Behaviour& step(const std::string& line) {
        text_ += line + "\n";
        return *this;
    }
    std::string text_;
};

class FakePowershell {
public:
    FakePowershell() {
        const auto program = fs_path(folder_ / "powershell.exe");
        std::error_code error;
        std::filesystem::copy_file(fs_path(helper_program("fake_powershell")), program, error);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        ready_ = !error;
        platform::set_environment("VANTOREL_FAKE_PS_CALLS", folder_ / "calls.txt");
    }
    FakePowershell(const FakePowershell&) = delete;
    FakePowershell& operator=(const FakePowershell&) = delete;
    ~FakePowershell() {
        for (const char* name : {"VANTOREL_FAKE_PS_CALLS", "VANTOREL_FAKE_PS_TASK", "VANTOREL_FAKE_PS_PICKER",
                                 "VANTOREL_FAKE_PS_TASK_SCRIPT", "VANTOREL_FAKE_PS_PICKER_SCRIPT"}) {
            platform::set_environment(name, std::nullopt);
        }
    }

    bool ready() const { return ready_; }

    void set_task(const Behaviour& behaviour) { set_behaviour("VANTOREL_FAKE_PS_TASK", "task.txt", behaviour); }
    void set_picker(const Behaviour& behaviour) { set_behaviour("VANTOREL_FAKE_PS_PICKER", "picker.txt", behaviour); }

    // The stand-in exits 90 unless a task's (or the picker's) last argument
    // is exactly this.
    void expect_task_script(const std::string& script) {
        expect("VANTOREL_FAKE_PS_TASK_SCRIPT", "task-script", script);
    }
    void expect_picker_script(const std::string& script) {
        expect("VANTOREL_FAKE_PS_PICKER_SCRIPT", "picker-script", script);
    }

    // What starts the stand-in, for the tasks and the dialog and as the
    // runner of a table of seams (app/outside.h).
    platform::ScriptRunner runner() const {
        return [program = std::string(folder_ / "powershell.exe"), missing = std::string(empty_ / "powershell.exe"),
                hidden = hidden_](std::span<const std::string_view> flags, const std::string& script) {
            return platform::run_powershell(*hidden ? missing : program, flags, script);
        };
    }

    // From now on the runners (given before or after) find no powershell.exe.
    void hide() { *hidden_ = true; }

    // A file in the stand-in's folder, for wait-for steps and released by release().
    std::string gate(const std::string& name) const { return folder_ / name; }
    void release(const std::string& name) const { ASSERT_TRUE(platform::write_file(folder_ / name, "").ok()); }

    // Each call's arguments, in call order.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> result;
        const Result<std::string> text = platform::read_file(folder_ / "calls.txt");
        if (!text) return result;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos) end = text->size();
            std::string words = text->substr(start, end - start);
            std::replace(words.begin(), words.end(), ' ', '\n');
            result.push_back(decode_hex_lines(words + "\n"));
            start = end + 1;
        }
        return result;
    }

private:
    void expect(const char* variable, const std::string& file, const std::string& script) {
        ASSERT_TRUE(platform::write_file(folder_ / file, script).ok());
        platform::set_environment(variable, folder_ / file);
    }
    void set_behaviour(const char* variable, const std::string& file, const Behaviour& behaviour) {
        ASSERT_TRUE(platform::write_file(folder_ / file, behaviour.text()).ok());
        platform::set_environment(variable, folder_ / file);
    }

    TempDir folder_;
    TempDir empty_;
    bool ready_ = false;
    std::shared_ptr<std::atomic<bool>> hidden_ = std::make_shared<std::atomic<bool>>(false);
};

// What the real runtime installer leaves in the folder: the runtime's files,
// Syringe.exe a stand-in that can be started (see helpers/fake_syringe.cpp).
inline Behaviour& installs_runtime(Behaviour& behaviour, const std::string& folder) {
    for (const std::string_view name : launcher::runtime_files) {
        const std::string path = platform::join_path(folder, std::string(name));
        if (name == "Syringe.exe") {
            behaviour.copy(helper_program("fake_syringe"), path);
        } else {
            behaviour.touch(path);
        }
    }
    return behaviour;
}

// Polls until the condition holds or 60 seconds pass; gives the last answer.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vantorel::test
