#include "core/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

#include "core/main_thread.h"

namespace zorvo {
namespace {

TEST(ThreadPoolRuntime, WorkersMayBlockOnTheBlockingPool) {
    ThreadPoolRuntime runtime(1, 1);
    std::promise<int> done;
    // Four tasks each wait for a blocking job: with fewer than four workers this would starve.
    std::latch all_started(4);
    std::atomic<int> sum{0};
    for (int i = 1; i <= 4; ++i) {
        runtime.spawn([&, i] {
            all_started.count_down();
            all_started.wait();
            const int part = runtime.spawn_blocking([i] { return i * 10; }).get();
            // Only the task whose part completes the sum reports it: a task that added its own
            // earlier may read the sum after the last one's addition too.
            if (sum.fetch_add(part) + part == 100) done.set_value(100);
        });
    }
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(future.get(), 100);
}

TEST(ThreadPoolRuntime, TimerRunsAfterItsDelay) {
    ThreadPoolRuntime runtime(1, 1);
    std::promise<std::chrono::steady_clock::time_point> fired;
    auto start = std::chrono::steady_clock::now();
    runtime.after(std::chrono::milliseconds(30),
                  [&] { fired.set_value(std::chrono::steady_clock::now()); });
    auto at = fired.get_future().get();
    EXPECT_GE(at - start, std::chrono::milliseconds(30));
}

class QueueMainThread final : public MainThread {
  public:
    std::mutex mutex;
    std::vector<std::function<void()>> queue;
    bool accept = true;
    bool post(std::function<void()> fn) override {
        std::lock_guard lock(mutex);
        if (!accept) return false;
        queue.push_back(std::move(fn));
        return true;
    }
    bool is_current() const override { return false; }
};

TEST(RunOnMain, RefusedPostGivesNone) {
    QueueMainThread main;
    main.accept = false;
    EXPECT_FALSE(run_on_main(main, [] { return 1; }).has_value());
}

TEST(RunOnMain, DroppedWorkGivesNoneInsteadOfHanging) {
    QueueMainThread main;
    std::optional<int> result = 7;
    std::thread caller([&] { result = run_on_main(main, [] { return 1; }); });
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(main.mutex);
        if (!main.queue.empty()) {
            main.queue.clear();  // the loop ended with the work unrun
            break;
        }
    }
    caller.join();
    EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace zorvo
