// A conversion log that workers on other threads can write to, for a log that
// may only be touched on its own thread (a window's widgets).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion_run.h"

namespace rastrel {

/// Hands the entries written on any thread to `target` on the thread that
/// made this object (the owner). Calls on the owner thread go through at
/// once, after whatever other threads wrote before them; calls on other
/// threads are queued, and the owner applies them, in the order they were
/// made, with Drain. Line indexes are handed out at once on every thread, so
/// a worker can replace its own line before the owner has shown it.
class TThreadHandOffLog : public TConversionLog {
public:
    explicit TThreadHandOffLog(TConversionLog &target);

    void Clear() override;
    int Append(const std::string &line) override;
    void Replace(int index, const std::string &line) override;
    void Progress(int done, int total) override;
    void FileDone(const TFileReport &report) override;

    /// Applies what other threads wrote. Call on the owner thread only.
    void Drain();
    /// Called on the writing thread after an entry was queued (for example to
    /// ask the owner's event loop for a Drain). Set before workers start.
    std::function<void()> OnQueued;

private:
    struct TEntry {
        enum TKind { ekClear, ekAppend, ekReplace, ekProgress, ekFileDone } Kind;
        int A = 0, B = 0;
        std::string Line;
        std::shared_ptr<const TFileReport> Report;
    };
    void Put(TEntry e);
    bool OnOwner() const { return std::this_thread::get_id() == fOwner; }

    TConversionLog &fTarget;
    const std::thread::id fOwner;
    std::mutex fMutex;
    std::vector<TEntry> fQueue;
    int fCount = 0;
    bool fDraining = false; // owner thread only
};

} // namespace rastrel
