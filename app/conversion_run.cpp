#include "app/conversion_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <sched.h>
#include <unistd.h>

#include "app/lang_utils.h"
#include "app/path_utils.h"
#include "app/text_utils.h"
#include "raster/vexa_cancel.h"

namespace rastrel {

namespace fs = std::filesystem;

int TStringListLog::Append(const std::string &line) {
    Lines.push_back(line);
    return int(Lines.size()) - 1;
}

void TStringListLog::Replace(int index, const std::string &line) {
    if (index >= 0 && size_t(index) < Lines.size())
        Lines[size_t(index)] = line;
}

namespace {

std::string FormatCount(const std::string &format, int count) {
    std::string result = format;
    for (const char *placeholder : {"%u", "%d"}) {
        const auto pos = result.find(placeholder);
        if (pos != std::string::npos)
            return result.replace(pos, 2, std::to_string(count));
    }
    return result;
}

} // namespace

namespace {

/// Creates the folder of a PNG file with its missing parents, just before the
/// file is written; throws the system's reason when it cannot.
void CreateFolderOf(const std::string &path) {
    const fs::path dir = fs::path(path).parent_path();
    if (dir.empty())
        return;
    std::error_code ec;
    if (fs::create_directories(dir, ec) || !ec)
        return;
    // Another worker may have made it in the meantime.
    std::error_code ec2;
    if (fs::is_directory(dir, ec2))
        return;
    throw std::runtime_error(SafeFormat(_("Cannot create directory \"%s\". %s"),
                                        {dir.string(), SystemErrorText(ec.value())}));
}

/// Pixels being rendered at once by the workers of a parallel run are kept
/// below a limit, so that many workers on large images do not exhaust memory.
/// A picture larger than the limit waits until it is the only one.
class TPixelBudget {
public:
    explicit TPixelBudget(int64_t limit) : fLimit(limit) {}
    void Acquire(int64_t pixels) {
        std::unique_lock lock(fMutex);
        fChanged.wait(lock, [&] { return fUsed == 0 || fUsed + pixels <= fLimit; });
        fUsed += pixels;
    }
    void Release(int64_t pixels) {
        {
            std::lock_guard lock(fMutex);
            fUsed -= pixels;
        }
        fChanged.notify_all();
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    int64_t fUsed = 0;
    const int64_t fLimit;
};

/// The pixels a parallel run may have in flight (see kMinPixelsInFlight):
/// fifteen workers on 4096 px pictures are no longer drawn one at a time.
int64_t ParallelPixelLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    const int64_t memory = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0;
    return std::max(vexa::kMinPixelsInFlight, memory / 4 / vexa::kBytesPerPixelInFlight);
}

/// One selected file and the PNG files made of it.
struct TTask {
    std::string Caption;
    std::string Source;
    struct TTarget {
        int Size = 0;
        std::string PngName; ///< below the PNG directory
        std::string Path;
        std::string Refusal; ///< why it may not be written (an input, a PNG of another input)
    };
    std::vector<TTarget> Targets;
};

struct TOutcome {
    bool Ok = false;
    std::string Error;
    std::vector<std::string> Notes; ///< said after "Done" on the file's line
    bool Cancelled = false;         ///< ended by the run's cancellation, nothing written
    int Width = 0, Height = 0;
    double Milliseconds = 0; ///< of the whole file, on its first target
};

/// The picture options of a run's input (the size is set per target).
TConversionOptions PictureOptionsOf(const TConversionInput &input, int fixedSide) {
    TConversionOptions o = input.Picture;
    o.Size = input.ImgSize;
    o.Fixed = fixedSide;
    return o;
}

bool StopAsked(const TConversionInput &input) {
    return (input.Cancel && input.Cancel->load()) || (input.StopRequested && input.StopRequested());
}

/// Converts one file to each of its targets: loads it once, then renders and
/// writes each size. Never throws.
std::vector<TOutcome> ConvertTask(vexa::ISVG &svg, const TConversionInput &input, const TTask &task,
                                  int fixedSide, TPixelBudget *budget) {
    std::vector<TOutcome> outcomes(task.Targets.size());
    TConversionOptions options = PictureOptionsOf(input, fixedSide);
    const auto started = std::chrono::steady_clock::now();
    // The engine asks for the run's flag between elements and rows.
    const vexa::TCancelScope cancelScope(input.Cancel);
    std::error_code ec;
    std::string loadError;
    const bool refused = std::all_of(task.Targets.begin(), task.Targets.end(),
                                     [](const TTask::TTarget &t) { return !t.Refusal.empty(); });
    if (refused) {
        // Nothing to write: the file is not even read.
    } else if (!fs::exists(task.Source, ec)) {
        loadError = SafeFormat(_("No such file: %s"), {task.Source});
    } else if (access(task.Source.c_str(), R_OK) != 0) {
        const int err = errno;
        loadError =
            SafeFormat(_("Cannot read file \"%s\". %s"), {task.Source, SystemErrorText(err)});
    } else {
        try {
            LoadDocumentFile(svg, task.Source);
            ChooseArea(svg, options);
        } catch (const std::exception &e) {
            loadError = ErrorText(e);
        }
    }
    for (size_t i = 0; i < task.Targets.size(); ++i) {
        TOutcome &out = outcomes[i];
        const auto &target = task.Targets[i];
        if (!target.Refusal.empty()) {
            out.Error = target.Refusal;
            continue;
        }
        if (!loadError.empty()) {
            out.Error = loadError;
            continue;
        }
        if (vexa::DrawingCancelled()) {
            out.Cancelled = true;
            continue;
        }
        try {
            options.Size = target.Size;
            const TPictureFrame frame = FrameOf(svg, options);
            out.Width = frame.OutWidth;
            out.Height = frame.OutHeight;
            CreateFolderOf(target.Path);
            const int64_t pixels =
                int64_t(std::max(frame.Width, 1)) * int64_t(std::max(frame.Height, 1));
            if (budget)
                budget->Acquire(pixels);
            struct TRelease {
                TPixelBudget *b;
                int64_t n;
                ~TRelease() {
                    if (b)
                        b->Release(n);
                }
            } release{budget, pixels};
            WriteFileAtomically(ChangeExtension(target.Path, "png"), [&](const TByteSink &sink) {
                WriteFramePng(svg, options, frame, sink);
            });
            out.Ok = true;
            out.Notes = ConversionNotes(svg);
        } catch (const vexa::EVexaCancelled &) {
            out.Cancelled = true;
        } catch (const std::exception &e) {
            out.Error = ErrorText(e);
        }
    }
    if (!outcomes.empty())
        outcomes.front().Milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
    return outcomes;
}

/// A new document object with the document options of `model`.
vexa::ISVGPtr NewDocumentLike(const vexa::ISVG &model) {
    vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
    CopyDocumentOptions(model, *svg);
    return svg;
}

/// Converts the tasks on `jobs` worker threads; `report(i, outcomes)` is
/// called on the calling thread for every task in order, as soon as it and
/// all before it are done.
template <typename Report>
bool ConvertInParallel(const std::vector<TTask> &tasks, const TConversionInput &input,
                       const vexa::ISVG &model, int jobs, Report report) {
    const int fixedSide = input.FixedSide();
    // The workers draw at the same time: they share one memory budget.
    std::vector<vexa::ISVGPtr> docs;
    for (int j = 0; j < jobs; ++j) {
        docs.push_back(NewDocumentLike(model));
        docs.back()->SetMemoryShares(jobs);
    }
    TPixelBudget budget(ParallelPixelLimit());

    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<std::vector<TOutcome>>> results(tasks.size());
    std::atomic<bool> stop{false};
    bool noMore = false; // a stop was asked for: no file is started any more
    std::vector<std::thread> workers;
    // Workers run at most this far ahead of the log (the results waiting to
    // be reported are small), and within it take the largest file first, so
    // that a large file neither holds the others back nor ends the run alone.
    const size_t window = std::max<size_t>(16, size_t(jobs) * 8);
    std::vector<uintmax_t> sizes(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        std::error_code ec;
        const uintmax_t n = fs::file_size(tasks[i].Source, ec);
        sizes[i] = ec ? 0 : n;
    }
    std::vector<char> started(tasks.size(), 0);
    size_t firstUnstarted = 0, endStarted = 0; // endStarted: one past the last started
    size_t reported = 0;
    auto work = [&](vexa::ISVG &svg) {
        for (;;) {
            size_t i = tasks.size();
            {
                std::unique_lock lock(mutex);
                done.wait(lock, [&] {
                    return stop || noMore || firstUnstarted >= tasks.size() ||
                           firstUnstarted < reported + window;
                });
                if (stop || noMore || firstUnstarted >= tasks.size())
                    return;
                const size_t end = std::min(tasks.size(), reported + window);
                for (size_t k = firstUnstarted; k < end; ++k)
                    if (!started[k] && (i == tasks.size() || sizes[k] > sizes[i]))
                        i = k;
                started[i] = 1;
                endStarted = std::max(endStarted, i + 1);
                while (firstUnstarted < tasks.size() && started[firstUnstarted])
                    ++firstUnstarted;
            }
            std::vector<TOutcome> r;
            try {
                r = ConvertTask(svg, input, tasks[i], fixedSide, &budget);
            } catch (...) {
                r.assign(tasks[i].Targets.size(), TOutcome{false, _("Out of memory"), {}});
            }
            {
                std::lock_guard lock(mutex);
                results[i] = std::move(r);
            }
            done.notify_all();
        }
    };
    struct TJoin {
        std::vector<std::thread> &threads;
        std::atomic<bool> &stopFlag;
        std::mutex &m;
        std::condition_variable &cv;
        ~TJoin() {
            {
                std::lock_guard lock(m);
                stopFlag = true;
            }
            cv.notify_all();
            for (auto &t : threads)
                t.join();
        }
    } join{workers, stop, mutex, done};
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back(work, std::ref(*docs[size_t(j)]));
    size_t limit = tasks.size();
    bool stopped = false;
    for (size_t i = 0; i < limit; ++i) {
        if (!stopped && StopAsked(input)) {
            // Files a worker has taken are finished and reported; those
            // between them that no worker took are reported as stopped.
            {
                std::lock_guard lock(mutex);
                noMore = true;
                limit = endStarted;
                TOutcome notStarted;
                notStarted.Cancelled = true;
                for (size_t k = i; k < limit; ++k)
                    if (!started[k])
                        results[k] = std::vector<TOutcome>(tasks[k].Targets.size(), notStarted);
            }
            done.notify_all();
            stopped = true;
            if (i >= limit)
                break;
        }
        report(i, [&]() {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return results[i].has_value(); });
            std::vector<TOutcome> r = std::move(*results[i]);
            results[i].reset();
            reported = i + 1;
            lock.unlock();
            done.notify_all();
            return r;
        });
    }
    return stopped;
}

/// The last lines of a run: what was written, what failed, whether the run
/// was stopped (after `stoppedAfter` files; -1 when it was not), and "Done"
/// only when every file selected was written.
void LogSummary(TConversionLog &log, int total, int converted, int failed, int stoppedAfter) {
    if (stoppedAfter >= 0)
        log.Append("  *** " +
                   SafeFormat(_("Conversion stopped after %u of %u files"), {stoppedAfter, total}));
    if (total == 0)
        log.Append("  *** " + _("No images selected"));
    if (converted > 0)
        log.Append(" => " + FormatCount(PluralText("%u png image was created",
                                                   "%u png images were created", converted),
                                        converted));
    if (failed > 0)
        log.Append("  *** " + FormatCount(PluralText("%u png image could not be created",
                                                     "%u png images could not be created", failed),
                                          failed));
    if (stoppedAfter >= 0)
        log.Append(" => " + _("Stopped"));
    else if (failed > 0)
        log.Append(" => " + _("Finished with errors"));
    else
        log.Append(" => " + _("Done"));
}

} // namespace

bool ConvertSvgFile(vexa::ISVG &svg, int size, int fixedSide, const std::string &source,
                    const std::string &target, std::string &errorText) {
    TConversionInput input;
    TTask task{source, source, {{size, fs::path(target).filename().string(), target, {}}}};
    const TOutcome out = ConvertTask(svg, input, task, fixedSide, nullptr).front();
    errorText = out.Error;
    return out.Ok;
}

int DefaultJobs() {
    // The cores this process may run on (taskset, cgroups' cpusets), not all
    // of the machine's.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int RunConversion(const TConversionInput &input, vexa::ISVG &svg, TConversionLog &log) {
    const std::string &imageDir = input.ImageDir;
    std::string pngDir = input.PngDir;
    if (!ContainsFullPath(pngDir))
        pngDir = JoinPath(imageDir, pngDir);
    if (pngDir.empty())
        throw std::runtime_error(_("Unable to create directory"));
    log.Clear();
    const std::shared_ptr<TRunTargets> claims =
        input.Targets ? input.Targets : std::make_shared<TRunTargets>();
    for (const auto &item : input.Items)
        if (item.Selected)
            claims->AddInput(JoinPath(imageDir, item.Caption));

    std::vector<TTask> tasks;
    for (const auto &item : input.Items) {
        if (!item.Selected)
            continue;
        TTask task;
        task.Caption = JoinPath(input.ShownDir, item.Caption);
        task.Source = JoinPath(imageDir, item.Caption);
        // Claimed in list order, so the later of two inputs with one PNG file fails.
        auto addTarget = [&](int size, const std::string &pngName) {
            const std::string path = JoinPath(pngDir, pngName);
            task.Targets.push_back({size, pngName, path, claims->Claim(path, task.Caption)});
        };
        if (input.Sizes.empty()) {
            addTarget(input.ImgSize, ChangeExtension(item.Caption, "png"));
        } else {
            for (const int size : input.Sizes)
                addTarget(size,
                          ChangeExtension(
                              RemoveExtension(item.Caption) + "-" + std::to_string(size), "png"));
        }
        tasks.push_back(std::move(task));
    }

    int converted = 0, failed = 0;
    const int total = int(tasks.size());
    int visited = 0, cancelled = 0;
    // Writes the log of one task; `outcomes` waits for its result.
    auto report = [&](size_t i, auto outcomes) {
        const TTask &task = tasks[i];
        std::vector<TOutcome> results;
        for (size_t k = 0; k < task.Targets.size(); ++k) {
            const std::string line = _("Converting") + ": " + task.Caption + " -> " +
                                     JoinPath(input.PngDir, task.Targets[k].PngName);
            const int lineIndex = log.Append(line);
            if (k == 0)
                results = outcomes();
            const TOutcome &out = results[k];
            std::string status;
            if (out.Ok) {
                status = _("Done");
                ++converted;
            } else if (out.Cancelled) {
                status = "*** " + _("Stopped") + " ***";
            } else {
                status = "*** " + _("Error") + " ***";
                ++failed;
            }
            if (!out.Notes.empty())
                status += " (" + JoinNotes(out.Notes) + ")";
            log.Replace(lineIndex, line + " -> " + status);
            if (!out.Error.empty())
                log.Append("  *** " + out.Error);
        }
        if (std::any_of(results.begin(), results.end(),
                        [](const TOutcome &o) { return o.Cancelled; }))
            ++cancelled;
        TFileReport fileReport;
        fileReport.Input = task.Source;
        for (size_t k = 0; k < task.Targets.size(); ++k) {
            const TOutcome &out = results[k];
            fileReport.Outputs.push_back({task.Targets[k].Path, out.Width, out.Height, out.Ok,
                                          out.Cancelled, out.Error, JoinNotes(out.Notes),
                                          out.Notes});
        }
        if (!results.empty())
            fileReport.Milliseconds = results.front().Milliseconds;
        log.FileDone(fileReport);
        log.Progress(++visited, total);
    };

    const int jobs = std::min(std::max(input.Jobs, 1), std::max(total, 1));
    bool stopped = false;
    if (jobs <= 1) {
        for (size_t i = 0; i < tasks.size(); ++i) {
            if (StopAsked(input)) {
                stopped = true;
                break;
            }
            report(i,
                   [&] { return ConvertTask(svg, input, tasks[i], input.FixedSide(), nullptr); });
        }
    } else {
        stopped = ConvertInParallel(tasks, input, svg, jobs, report);
    }
    // A cancel that reached the last files in progress stopped the run too.
    stopped = stopped || cancelled > 0;
    LogSummary(log, total, converted, failed, stopped ? visited - cancelled : -1);
    return converted;
}

} // namespace rastrel
