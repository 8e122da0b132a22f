/*
 * Tests the window-thread poster, dispatcher timers, the worker thread and runAsync. The test
 * thread acts as the window thread and turns the main loop by hand. Probe runnables count their
 * runs and releases, so each test can check what a mechanism ran and how many times it released
 * what it was given. SetUp calls utilityInit before every test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_loop.h"
#include "utility/log.h"
#include "utility/main_dispatcher.h"
#include "utility/run_async.h"
#include "utility/timer_handle.h"
#include "utility/worker_thread.h"

namespace {

using namespace std::chrono_literals;

// Counts its runs and its release, so a test sees exactly what a mechanism did with it.
class Probe : public utility::Runable {
  public:
    // The counters are references owned by the test, so they must outlive every Probe, including
    // one still held by a detached thread.
    Probe(std::atomic<int>& runs, std::atomic<int>& releases, std::function<void()> body = {})
        : m_runs(runs), m_releases(releases), m_body(std::move(body)) {}
    void run() override {
        ++m_runs;
        if (m_body) {
            m_body();
        }
    }
    // Each release is counted before the object deletes itself, which lets tests assert that a
    // runnable was released exactly once.
    void release() override {
        ++m_releases;
        delete this;
    }

  private:
    std::atomic<int>& m_runs;
    std::atomic<int>& m_releases;
    std::function<void()> m_body;
};

class Threads : public ::testing::Test {
  protected:
    void SetUp() override { utility::utilityInit(); }

    // Runs the window thread's loop until `done` or a generous bound.
    template <typename Done>
    void pumpUntil(Done done) {
        // The 10-second bound stops a broken mechanism from hanging the run; the checks that
        // follow then fail.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            platform::pumpMainLoop();
            std::this_thread::sleep_for(1ms);
        }
    }

    // Returns once everything posted so far has been delivered: delivery keeps posting order.
    void drain() {
        bool reached = false;
        // drain depends on delivery in posting order: once this marker runs, everything posted
        // before it has been delivered.
        utility::postFunction([&] { reached = true; });
        pumpUntil([&] { return reached; });
    }
};

TEST_F(Threads, PostsFromManyThreadsRunOnTheWindowThreadInPostingOrder) {
    constexpr int kThreads = 8;
    constexpr int kPosts = 200;
    utility::MainThreadPoster poster;
    const auto windowThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> delivered{0};
    bool offThread = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                poster.post(utility::makeRunable([&, t, i] {
                    // The plain bool and vectors are touched only inside deliveries; if a delivery
                    // ran off the window thread, offThread would record it.
                    offThread |= std::this_thread::get_id() != windowThread;
                    seen[t].push_back(i);
                    ++delivered;
                }));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    pumpUntil([&] { return delivered == kThreads * kPosts; });
    EXPECT_FALSE(offThread);
    for (const auto& order : seen) {
        ASSERT_EQ(order.size(), static_cast<size_t>(kPosts));
        // Each thread's posts must arrive in the order it made them, although posts from different
        // threads may interleave.
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST_F(Threads, ModalLoopInsideARunnableKeepsPostingOrder) {
    utility::MainThreadPoster poster;
    std::vector<char> order;
    poster.post(utility::makeRunable([&] {
        order.push_back('A');
        poster.post(utility::makeRunable([&] { order.push_back('C'); }));
        // What a message box does: turn the loop from inside a delivery.
        pumpUntil([&] { return order.size() == 3; });
    }));
    poster.post(utility::makeRunable([&] { order.push_back('B'); }));
    pumpUntil([&] { return order.size() == 3; });
    EXPECT_EQ(std::string(order.begin(), order.end()), "ABC");
}

TEST_F(Threads, CancelReleasesEarlierPostsUnrunAndLaterPostsRun) {
    std::atomic<int> runs{0}, releases{0};
    utility::MainThreadPoster poster;
    utility::MainThreadPoster other;
    std::string order;
    auto record = [&](char name) { return utility::makeRunable([&, name] { order += name; }); };
    poster.post(record('A'));
    poster.post(record('B'));
    other.post(new Probe(runs, releases));
    // The cancel releases A and B without running them. C is cancelled by the second cancel, and
    // only D, posted after it, runs. The other poster's Probe still runs once.
    poster.cancel();
    poster.post(record('C'));
    poster.cancel();
    poster.post(record('D'));
    drain();
    EXPECT_EQ(order, "D");
    EXPECT_EQ(runs, 1) << "another owner's posts are untouched";

    // An owner that goes away inside one of its own deliveries: nothing queued behind it runs,
    // and a post it makes after going away does.
    order.clear();
    // E cancels its own poster during delivery, so F, already queued, is dropped. G is posted
    // after the cancel and runs, giving "EG".
    poster.post(utility::makeRunable([&] {
        order += 'E';
        poster.cancel();
        poster.post(record('G'));
    }));
    poster.post(record('F'));
    drain();
    EXPECT_EQ(order, "EG");
}

TEST_F(Threads, CancelAmidConcurrentPostsNeverRunsAnEarlierPost) {
    // Each thread posts, cancels its owner and posts again while the window thread delivers. Per
    // owner the runs must be a prefix of the early posts followed by every late one.
    constexpr int kThreads = 4;
    constexpr int kPosts = 300;
    std::atomic<int> runs{0}, releases{0};
    std::vector<utility::MainThreadPoster> posters(kThreads);
    std::vector<std::vector<int>> ran(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2 * kPosts; ++i) {
                if (i == kPosts) {
                    posters[t].cancel();
                }
                posters[t].post(new Probe(runs, releases, [&, t, i] { ran[t].push_back(i); }));
            }
        });
    }
    // Every post is released whether it ran or was cancelled, so 2 × 4 × 300 = 2400 releases means
    // all posts were handled.
    pumpUntil([&] { return releases == 2 * kThreads * kPosts; });
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        // The early posts that ran must be 0 up to some count with no gaps; late posts 300 to 599
        // must all run, in order.
        const auto early =
            std::count_if(ran[t].begin(), ran[t].end(), [](int i) { return i < kPosts; });
        std::vector<int> expected(early);
        std::iota(expected.begin(), expected.end(), 0);
        for (int i = kPosts; i < 2 * kPosts; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(ran[t], expected) << "owner " << t;
    }
}

TEST_F(Threads, TimerRepeatsUntilKilledAndReleasesOnce) {
    std::atomic<int> runs{0}, releases{0};
    utility::TimerHandle timer;
    ASSERT_TRUE(timer.start(5, new Probe(runs, releases)));
    pumpUntil([&] { return runs >= 3; });
    timer.stop();
    // The second stop is a no-op. The sleep and pump show that no run was still queued after the
    // first stop.
    const int runsAtStop = runs;
    timer.stop();
    std::this_thread::sleep_for(30ms);
    platform::pumpMainLoop();
    EXPECT_GE(runsAtStop, 3);
    EXPECT_EQ(runs, runsAtStop);
    EXPECT_EQ(releases, 1);
}

TEST_F(Threads, TimerMayStopItselfFromItsOwnRun) {
    std::atomic<int> runs{0}, releases{0};
    utility::TimerHandle timer;
    // Stopping from inside its own run leaves exactly one run, and the runnable is still released
    // once.
    ASSERT_TRUE(timer.start(1, new Probe(runs, releases, [&] { timer.stop(); })));
    pumpUntil([&] { return releases == 1; });
    EXPECT_EQ(runs, 1);
}

TEST_F(Threads, TimerRefusesZeroPeriodAndNullRunable) {
    std::atomic<int> runs{0}, releases{0};
    utility::TimerHandle timer;
    auto* probe = new Probe(runs, releases);
    // A refused start leaves ownership with the caller, which is why the test releases the probe
    // itself.
    EXPECT_FALSE(timer.start(0, probe));
    EXPECT_FALSE(timer.start(10, nullptr));
    EXPECT_FALSE(timer.isRunning());
    probe->release();
    EXPECT_EQ(runs, 0);
}

TEST_F(Threads, RestartingATimerHandleKillsItsRunningTimer) {
    std::atomic<int> runs{0}, releases{0};
    utility::TimerHandle timer;
    // The 60-second period never fires here; restarting releases the first runnable at once, and
    // stop releases the second.
    ASSERT_TRUE(timer.start(60000, new Probe(runs, releases)));
    ASSERT_TRUE(timer.start(60000, new Probe(runs, releases)));
    EXPECT_EQ(releases, 1);
    timer.stop();
    EXPECT_EQ(releases, 2);
}

TEST_F(Threads, TimerIdsCountFromOne) {
    std::atomic<int> runs{0}, releases{0};
    auto* dispatcher = utility::MainDispatcher::instance();
    // Timer ids are consecutive. killTimer returns 1 for a live id and 0 for one already killed,
    // and each kill releases its runnable.
    const unsigned first = dispatcher->setTimer(1000, new Probe(runs, releases));
    const unsigned second = dispatcher->setTimer(1000, new Probe(runs, releases));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(dispatcher->killTimer(first), 1);
    EXPECT_EQ(dispatcher->killTimer(first), 0);
    EXPECT_EQ(dispatcher->killTimer(second), 1);
    EXPECT_EQ(releases, 2);
}

TEST_F(Threads, WorkerThreadRunsStopsAndRestarts) {
    std::atomic<int> runs{0}, releases{0};
    utility::WorkerThread worker;
    worker.stop(100);  // idle: harmless
    ASSERT_TRUE(worker.start(new Probe(runs, releases)));
    auto* refused = new Probe(runs, releases);
    // A start while a run is active is refused, and the refused runnable stays the caller's. That
    // makes two releases once the first run ends.
    EXPECT_FALSE(worker.start(refused));
    refused->release();
    worker.stop(5000);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(releases, 2);
    ASSERT_TRUE(worker.start(new Probe(runs, releases)));
    worker.stop(5000);
    EXPECT_EQ(runs, 2);
}

TEST_F(Threads, CooperativeStopIsSeenByTheWork) {
    std::atomic<int> runs{0}, releases{0};
    utility::WorkerThread worker;
    // The body spins until a stop is requested; requestStop lets it end, and stop then joins it.
    worker.start(new Probe(runs, releases, [&worker] {
        while (!worker.isStopRequested()) {
            std::this_thread::sleep_for(1ms);
        }
    }));
    worker.requestStop();
    worker.stop(5000);
    EXPECT_EQ(releases, 1);
    // stop clears the stop request, so the worker can be started again.
    EXPECT_FALSE(worker.isStopRequested());
}

TEST_F(Threads, OverrunningThreadIsDetachedAndKeepsItsRunableUntilItEnds) {
    std::atomic<int> runs{0}, releases{0};
    std::atomic<bool> finish{false};
    std::atomic<bool> sawStop{false};
    utility::WorkerThread worker;
    worker.start(new Probe(runs, releases, [&] {
        while (!finish) {
            std::this_thread::sleep_for(1ms);
        }
        sawStop = worker.isStopRequested();
    }));
    worker.requestStop();
    // The 20 ms timeout expires while the body still waits, so the thread is detached and keeps
    // its runnable. The worker is free to start a new run.
    worker.stop(20);
    EXPECT_EQ(releases, 0) << "the runnable is still in use";
    EXPECT_FALSE(worker.isStopRequested());
    ASSERT_TRUE(worker.start(new Probe(runs, releases)));
    worker.stop(5000);
    EXPECT_EQ(releases, 1);

    finish = true;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Nothing is pumped here: the detached thread releases its own Probe when its body returns.
    while (releases < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(releases, 2);
    // The detached thread still sees its stop request after the worker cleared its own, so each
    // run has its own stop flag.
    EXPECT_TRUE(sawStop) << "a detached thread keeps seeing the stop it was given";
}

TEST_F(Threads, RunAsyncCompletesOnTheWindowThread) {
    const auto windowThread = std::this_thread::get_id();
    std::atomic<bool> ranElsewhere{false};
    std::atomic<bool> reported{false};
    // The job runs on another thread and posts back. Pumping delivers both that post and
    // runAsync's own completion post.
    utility::runAsync([&] {
        ranElsewhere = std::this_thread::get_id() != windowThread;
        utility::postFunction([&] { reported = std::this_thread::get_id() == windowThread; });
    });
    pumpUntil([&] { return reported.load(); });
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(reported);
}

TEST_F(Threads, QuitBeforeTheLoopRunsEndsItAtOnce) {
    // A quit requested before the loop starts makes runMainLoop return at once; reaching SUCCEED
    // is the check.
    platform::quitMainLoop();
    platform::runMainLoop();
    SUCCEED();
}

}  // namespace
