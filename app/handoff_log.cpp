#include "app/handoff_log.h"

#include <utility>

namespace rastrel {

TThreadHandOffLog::TThreadHandOffLog(TConversionLog &target)
    : fTarget(target), fOwner(std::this_thread::get_id()) {}

void TThreadHandOffLog::Put(TEntry e) {
    {
        std::lock_guard lock(fMutex);
        fQueue.push_back(std::move(e));
    }
    if (OnOwner())
        Drain();
    else if (OnQueued)
        OnQueued();
}

void TThreadHandOffLog::Clear() {
    {
        std::lock_guard lock(fMutex);
        fCount = 0;
    }
    Put({TEntry::ekClear, 0, 0, {}, {}});
}

int TThreadHandOffLog::Append(const std::string &line) {
    int index;
    {
        // The index and the queue position are taken together, so lines
        // reach the target in index order.
        std::lock_guard lock(fMutex);
        index = fCount++;
        fQueue.push_back({TEntry::ekAppend, index, 0, line, {}});
    }
    if (OnOwner())
        Drain();
    else if (OnQueued)
        OnQueued();
    return index;
}

void TThreadHandOffLog::Replace(int index, const std::string &line) {
    Put({TEntry::ekReplace, index, 0, line, {}});
}

void TThreadHandOffLog::Progress(int done, int total) {
    Put({TEntry::ekProgress, done, total, {}, {}});
}

void TThreadHandOffLog::FileDone(const TFileReport &report) {
    Put({TEntry::ekFileDone, 0, 0, {}, std::make_shared<const TFileReport>(report)});
}

void TThreadHandOffLog::Drain() {
    // The target may run the owner's event loop (to repaint), which may ask
    // for a Drain again: the outer one carries on with whatever came in.
    if (fDraining)
        return;
    struct TReset {
        bool &flag;
        ~TReset() { flag = false; }
    } reset{fDraining};
    fDraining = true;
    for (;;) {
        std::vector<TEntry> batch;
        {
            std::lock_guard lock(fMutex);
            batch.swap(fQueue);
        }
        if (batch.empty())
            break;
        for (const TEntry &e : batch) {
            switch (e.Kind) {
            case TEntry::ekClear:
                fTarget.Clear();
                break;
            case TEntry::ekAppend:
                fTarget.Append(e.Line);
                break;
            case TEntry::ekReplace:
                fTarget.Replace(e.A, e.Line);
                break;
            case TEntry::ekProgress:
                fTarget.Progress(e.A, e.B);
                break;
            case TEntry::ekFileDone:
                fTarget.FileDone(*e.Report);
                break;
            }
        }
    }
}

} // namespace rastrel
