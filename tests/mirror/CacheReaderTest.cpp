/*
 * Drives a CacheReader with callbacks that record what they are given, and checks the order, the
 * thread and the dropping of its reads. In the gated tests the first read blocks inside the
 * callback while the test hands over more snapshots or stops the reader, so what is waiting at
 * each check does not depend on thread timing.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "mirror/CacheReader.h"

namespace tarnlow {
namespace {

// Holds the reader inside its first read until released.
struct Gate {
    std::promise<void> entered, release;
    // Initialised from release, so it has to be declared after it.
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
};

TEST(CacheReader, ReadsInHandOverOrderOnOneThreadAndSkipsWaitingDuplicates) {
    std::mutex m;
    std::vector<std::string> read;
    std::vector<std::thread::id> threads;
    Gate gate;
    CacheReader reader([&](const CacheSnapshot& s) {
        bool wait = false;
        {
            std::lock_guard lock(m);
            read.push_back(s.applicationName + "/" + s.title + "/" + std::to_string(s.processIdentifier));
            threads.push_back(std::this_thread::get_id());
            // True for the first read only: a second set_value() on the same promise would throw.
            // The wait itself comes after the lock is given back.
            wait = std::exchange(gate.first, false);
        }
        if (wait) {
            gate.entered.set_value();
            gate.released.wait();
        }
        return true;
    });
    reader.handOver({"A", "File", {}, 1});
    gate.entered.get_future().wait();
    // While File is being read: Edit twice (one waits), File again (not waiting: queued),
    // and Edit of another process.
    reader.handOver({"A", "Edit", {}, 1});
    reader.handOver({"A", "Edit", {}, 1});
    reader.handOver({"A", "File", {}, 1});
    reader.handOver({"A", "Edit", {}, 2});
    // One read in progress plus Edit/1, File/1 and Edit/2 waiting makes 4; the second Edit/1 adds
    // nothing.
    EXPECT_EQ(reader.outstanding(), 4u);
    gate.release.set_value();
    reader.waitUntilIdle();
    EXPECT_EQ(reader.outstanding(), 0u);
    EXPECT_EQ(read, (std::vector<std::string>{"A/File/1", "A/Edit/1", "A/File/1", "A/Edit/2"}));
    for (auto t : threads) EXPECT_EQ(t, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(CacheReader, StopDropsWaitingWorkAndJoins) {
    int reads = 0;
    Gate gate;
    auto reader = std::make_unique<CacheReader>([&](const CacheSnapshot&) {
        ++reads;
        if (std::exchange(gate.first, false)) {
            gate.entered.set_value();
            gate.released.wait();
        }
        return true;
    });
    // Ten different titles, so none is skipped as a duplicate: one is held at the gate and nine
    // wait.
    for (int i = 0; i < 10; ++i) reader->handOver({"A", std::to_string(i), {}, 1});
    gate.entered.get_future().wait();
    // Let the current read finish only once stop() has dropped the nine waiting ones.
    std::thread releaser([&] {
        while (reader->outstanding() != 1) std::this_thread::yield();
        gate.release.set_value();
    });
    // Joins a thread that is still inside the gated read, so the gate has to be opened from
    // another thread, once outstanding() has gone from 10 to 1.
    reader->stop();
    releaser.join();
    EXPECT_EQ(reads, 1);
    reader->handOver({"A", "late", {}, 1});  // ignored once stopped
    reader->waitUntilIdle();
    reader.reset();
    EXPECT_EQ(reads, 1);
}

TEST(CacheReader, ProcessThatDidNotAnswerLosesItsWaitingSnapshots) {
    std::vector<std::string> read;
    Gate gate;
    CacheReader reader([&](const CacheSnapshot& s) {
        read.push_back(s.applicationName + "/" + s.title);
        if (std::exchange(gate.first, false)) {
            gate.entered.set_value();
            gate.released.wait();
        }
        // False reports that the process did not answer: after Hung/File the waiting Edit and View
        // of process 7 are dropped, while process 8 is still read.
        return s.applicationName != "Hung";
    });
    reader.handOver({"Hung", "File", {}, 7});
    gate.entered.get_future().wait();
    reader.handOver({"Hung", "Edit", {}, 7});
    reader.handOver({"Other", "File", {}, 8});
    reader.handOver({"Hung", "View", {}, 7});
    gate.release.set_value();
    reader.waitUntilIdle();
    EXPECT_EQ(read, (std::vector<std::string>{"Hung/File", "Other/File"}));
    // Handed over again later, it is tried again.
    reader.handOver({"Hung", "Edit", {}, 7});
    reader.waitUntilIdle();
    EXPECT_EQ(read.back(), "Hung/Edit");
}

TEST(CacheReader, UnusedReaderStartsNoThread) {
    CacheReader reader([](const CacheSnapshot&) { return true; });
    reader.waitUntilIdle();
    EXPECT_EQ(reader.outstanding(), 0u);
}

}  // namespace
}  // namespace tarnlow
