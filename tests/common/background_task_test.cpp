/*
 * Runs small pieces of work on a BackgroundTask and checks what its owner sees before, during and
 * after them. The usual path is start, then progress read while the work runs, then an outcome
 * that take_outcome hands over once, after which the task can start again. Promises hold the work
 * at a chosen point, so the checks made in the middle do not depend on thread timing. The later
 * tests destroy or move the task while its work may still be going.
 */
#include "common/background_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vantorel {
namespace {

// Waits up to ten seconds for the task's outcome, taking it.
template <typename T>
std::optional<T> wait_for_outcome(BackgroundTask<T>& task) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<T> outcome = task.take_outcome()) return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An empty optional equals no value, so a timeout fails the caller's EXPECT_EQ instead of
    // hanging the test.
    return std::nullopt;
}

TEST(BackgroundTask, GivesItsOutcomeOnceAndReportsProgressOnTheWay) {
    BackgroundTask<std::string> task;
    EXPECT_FALSE(task.running());
    EXPECT_FALSE(task.take_outcome().has_value());

    std::promise<void> go;
    // The work holds its own copy of the shared_future, while the sending side stays here with the
    // test.
    std::shared_future<void> released = go.get_future().share();
    std::promise<void> reported;
    ASSERT_TRUE(task.start(
                        [released, &reported](TaskProgress& progress) {
                            // Progress is set before the promise is fulfilled, so once the test
                            // has waited on `reported` it must see 40 and not the starting 5.
                            progress.set_progress(40, "一半");
                            reported.set_value();
                            released.wait();
                            return std::string("完成");
                        },
                        5, "准备")
                    .ok());
    EXPECT_TRUE(task.running());
    reported.get_future().wait();
    EXPECT_EQ(task.progress().percent, 40);
    EXPECT_EQ(task.progress().message, "一半");
    EXPECT_FALSE(task.take_outcome().has_value()) << "still working";
    // The refused start must not disturb the first work, whose own result is still collected
    // below.
    EXPECT_FALSE(task.start([](TaskProgress&) { return std::string("second"); }).ok()) << "one at a time";

    go.set_value();
    EXPECT_EQ(wait_for_outcome(task), "完成");
    EXPECT_FALSE(task.running());
    EXPECT_FALSE(task.take_outcome().has_value()) << "only once";

    // Once over, it can run again, from fresh progress.
    ASSERT_TRUE(task.start([](TaskProgress&) { return std::string("again"); }, 0, "再来").ok());
    EXPECT_EQ(wait_for_outcome(task), "again");
}

TEST(BackgroundTask, StartingValuesShowUntilTheWorkReports) {
    BackgroundTask<int> task;
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    ASSERT_TRUE(task.start(
                        [released](TaskProgress&) {
                            // The work reports nothing and cannot end before `go`, so the starting
                            // message can be read below without a race.
                            released.wait();
                            return 1;
                        },
                        0, "准备下载")
                    .ok());
    EXPECT_EQ(task.progress().message, "准备下载");
    go.set_value();
    EXPECT_EQ(wait_for_outcome(task), 1);
}

// A task dropped while its work runs (the window closed during a download)
// lets the work finish with its own objects; dropping a finished task joins
// its thread. Under ThreadSanitizer or AddressSanitizer a work that touched
// anything of the dropped task would be reported.
TEST(BackgroundTask, DroppedWhileRunningLeavesTheWorkItsOwnObjects) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    {
        BackgroundTask<std::string> task;
        // Everything the work uses is captured by value or through the shared_ptr, as the task is
        // gone before the work resumes. A thousand characters are too many for a string's inline
        // buffer, so the text lives on the heap, where a sanitizer can notice a use after free.
        ASSERT_TRUE(task.start([released, finished, text = std::string(1000, 'x')](TaskProgress& progress) {
                            released.wait();
                            progress.set_progress(100, text);
                            finished->store(true);
                            return text;
                        })
                        .ok());
    }
    // Released only after the task's scope has ended: a destructor that waited for the running
    // work would hang forever at the closing brace above.
    go.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(finished->load());

    {
        BackgroundTask<int> done;
        ASSERT_TRUE(done.start([](TaskProgress&) { return 7; }).ok());
        // Long enough that the work has very likely returned, though nothing guarantees it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }  // joined here: nothing left running
}

TEST(BackgroundTask, MovesWithItsWork) {
    BackgroundTask<int> first;
    ASSERT_TRUE(first.start([](TaskProgress&) { return 3; }).ok());
    BackgroundTask<int> second = std::move(first);
    EXPECT_FALSE(first.running());
    // The work may have returned already, so this holds only if running() stays true until the
    // outcome is taken.
    EXPECT_TRUE(second.running());
    EXPECT_EQ(wait_for_outcome(second), 3);
}

}  // namespace
}  // namespace vantorel
