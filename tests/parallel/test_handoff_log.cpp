// Log lines written on worker threads reach a log that only its own thread
// may touch, in order and complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/handoff_log.h"

using namespace rastrel;

namespace {

/// Fails the test when it is used on any thread but the one that made it.
class TOwnerOnlyLog : public TStringListLog {
public:
    void Clear() override {
        Check();
        TStringListLog::Clear();
    }
    int Append(const std::string &line) override {
        Check();
        return TStringListLog::Append(line);
    }
    void Replace(int index, const std::string &line) override {
        Check();
        TStringListLog::Replace(index, line);
    }
    void Progress(int done, int) override {
        Check();
        ++progressCalls;
        lastDone = done;
    }
    void FileDone(const TFileReport &report) override {
        Check();
        reports.push_back(report.Input);
    }
    int progressCalls = 0, lastDone = 0;
    std::vector<std::string> reports;

private:
    void Check() const { EXPECT_EQ(std::this_thread::get_id(), fOwner); }
    std::thread::id fOwner = std::this_thread::get_id();
};

} // namespace

TEST(HandOffLog, WorkerLinesReachTheOwnerInOrder) {
    TOwnerOnlyLog target;
    TThreadHandOffLog log(target);
    std::atomic<int> queued{0};
    log.OnQueued = [&queued] { ++queued; };
    log.Clear();
    EXPECT_EQ(log.Append("start"), 0); // on the owner: through at once
    EXPECT_EQ(target.Lines, (std::vector<std::string>{"start"}));

    constexpr int kWorkers = 4, kLines = 50;
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&log, w] {
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "w" + std::to_string(w) + " " + std::to_string(i);
                const int index = log.Append(line);
                log.Replace(index, line + " done");
                log.Progress(i + 1, kLines);
                TFileReport report;
                report.Input = line;
                log.FileDone(report);
            }
        });
    // The owner drains while the workers write.
    std::thread stopper([&] {
        for (auto &t : workers)
            t.join();
        done = true;
    });
    while (!done)
        log.Drain();
    stopper.join();
    log.Drain();
    log.Append("end");

    ASSERT_EQ(target.Lines.size(), size_t(kWorkers * kLines + 2));
    EXPECT_EQ(target.Lines.front(), "start");
    EXPECT_EQ(target.Lines.back(), "end");
    std::vector<int> next(kWorkers, 0);
    for (size_t i = 1; i + 1 < target.Lines.size(); ++i) {
        const std::string &l = target.Lines[i];
        ASSERT_EQ(l[0], 'w') << l;
        const int w = l[1] - '0';
        // Each worker's lines keep its order, and each was replaced.
        EXPECT_EQ(l, "w" + std::to_string(w) + " " + std::to_string(next[size_t(w)]++) + " done");
    }
    EXPECT_EQ(target.progressCalls, kWorkers * kLines);
    EXPECT_EQ(target.lastDone, kLines);
    EXPECT_EQ(target.reports.size(), size_t(kWorkers * kLines));
    EXPECT_EQ(std::count(target.reports.begin(), target.reports.end(), "w2 7"), 1);
    EXPECT_GE(queued.load(), kWorkers * kLines * 4);
}
