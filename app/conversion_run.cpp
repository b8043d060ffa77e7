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
#include <unistd.h>

#include "app/drawn_area.h"
#include "app/graph_utils.h"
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

bool ComputeTargetSizeRounded(int w, int h, int size, int fixedSide, int &outWidth,
                              int &outHeight) {
    switch (fixedSide) {
    case fsLongest:
        if (h < w) {
            if (w == 0)
                return false;
            outWidth = size;
            outHeight = MulDiv(h, size, w);
        } else {
            if (h == 0)
                return false;
            outWidth = MulDiv(w, size, h);
            outHeight = size;
        }
        return true;
    case fsHeight:
        if (h == 0)
            return false;
        outWidth = MulDiv(w, size, h);
        outHeight = size;
        return true;
    default:
        if (w == 0)
            return false;
        outWidth = size;
        outHeight = MulDiv(h, size, w);
        return true;
    }
}

} // namespace

bool ComputeTargetSize(int w, int h, int size, int fixedSide, int &outWidth, int &outHeight) {
    if (!ComputeTargetSizeRounded(w, h, size, fixedSide, outWidth, outHeight))
        return false;
    // A very long and thin document keeps its shape: the short side rounds
    // up to one pixel instead of vanishing.
    if (size > 0 && w > 0 && h > 0) {
        outWidth = std::max(outWidth, 1);
        outHeight = std::max(outHeight, 1);
    }
    return true;
}

namespace {

/// Rounds a document dimension half to even; false when it does not fit.
bool RoundDimension(float v, int &out) {
    const double d = std::nearbyint(double(v));
    if (!std::isfinite(d) || d < 0 || d > INT_MAX)
        return false;
    out = int(d);
    return true;
}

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

std::string ErrorText(const std::exception &e) {
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return _("Out of memory");
    // Engine and platform messages are English; ours are translated
    // already, and looking them up again leaves them as they are.
    return TranslateMessage(e.what());
}

void CheckLoadedDocument(const vexa::ISVG &svg) {
    const std::string reason = svg.GetLoadError();
    if (!reason.empty())
        throw std::runtime_error(reason);
    // A document that does not parse must not be written as an empty
    // image of the previous document's size.
    if (svg.IsEmpty())
        throw std::runtime_error(_("Not a valid SVG document"));
}

void TargetSizeOfDocument(const vexa::ISVG &svg, int size, int fixedSide, int boxWidth,
                          int boxHeight, int &outWidth, int &outHeight) {
    if (boxWidth > 0 && boxHeight > 0) {
        // The document is fitted into the box: it needs a shape to fit.
        if (!(svg.GetWidth() > 0) || !(svg.GetHeight() > 0))
            throw std::runtime_error(_("The document has no width or height"));
        outWidth = boxWidth;
        outHeight = boxHeight;
        return;
    }
    int w = 0, h = 0;
    if (!RoundDimension(svg.GetWidth(), w) || !RoundDimension(svg.GetHeight(), h))
        throw std::runtime_error(_("The document's size is not valid"));
    if (!ComputeTargetSize(w, h, size, fixedSide, outWidth, outHeight))
        throw std::runtime_error(_("The document has no width or height"));
}

void ZoomedSizeOfDocument(vexa::ISVG &svg, double zoom, double dpi, int &outWidth, int &outHeight) {
    double w = 0, h = 0;
    if (!svg.GetNaturalSize(dpi, w, h))
        throw std::runtime_error(_("The document has no width or height"));
    w *= zoom;
    h *= zoom;
    if (!(w <= kMaxPictureSide + 0.5 && h <= kMaxPictureSide + 0.5))
        throw std::runtime_error(
            SafeFormat(_("The picture would be larger than %u pixels"), {kMaxPictureSide}));
    outWidth = std::max(1, int(std::lround(w)));
    outHeight = std::max(1, int(std::lround(h)));
}

void PictureSizeOf(vexa::ISVG &svg, const TConversionInput &input, int size, int fixedSide,
                   int &outWidth, int &outHeight) {
    if (input.Zoom > 0)
        ZoomedSizeOfDocument(svg, input.Zoom, input.Dpi, outWidth, outHeight);
    else
        TargetSizeOfDocument(svg, size, fixedSide, input.BoxWidth, input.BoxHeight, outWidth,
                             outHeight);
}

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

/// About 24 bytes per pixel are alive while one picture is rendered and
/// encoded: 32 million pixels in flight stay below a gigabyte.
constexpr int64_t kParallelPixelLimit = int64_t(32) << 20;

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
    std::string Note;       ///< said after "Done" on the file's line
    bool Cancelled = false; ///< ended by the run's cancellation, nothing written
    int Width = 0, Height = 0;
    double Milliseconds = 0; ///< of the whole file, on its first target
};

bool StopAsked(const TConversionInput &input) {
    return (input.Cancel && input.Cancel->load()) || (input.StopRequested && input.StopRequested());
}

/// "U+2603 ☃" for each character, separated by commas.
std::string DescribeChars(const std::u32string &chars) {
    std::string out;
    for (const char32_t c : chars) {
        if (!out.empty())
            out += ", ";
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X ", unsigned(c));
        out += code;
        // UTF-8 of the character itself (valid scalar values only).
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// Converts one file to each of its targets: loads it once, then renders and
/// writes each size. Never throws.
std::vector<TOutcome> ConvertTask(vexa::ISVG &svg, const TConversionInput &input, const TTask &task,
                                  int fixedSide, TPixelBudget *budget) {
    std::vector<TOutcome> outcomes(task.Targets.size());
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
            svg.LoadFromFile(task.Source);
            CheckLoadedDocument(svg);
            ChooseDrawnArea(svg, input.ElementId, input.Crop);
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
            int tw = 0, th = 0;
            PictureSizeOf(svg, input, target.Size, fixedSide, tw, th);
            out.Width = tw;
            out.Height = th;
            CreateFolderOf(target.Path);
            const int64_t pixels = int64_t(std::max(tw, 1)) * int64_t(std::max(th, 1));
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
            SaveSvgAsPng(tw, th, svg, true, target.Path, input.Background);
            out.Ok = true;
            auto addNote = [&out](const std::string &note) {
                out.Note += (out.Note.empty() ? "" : "; ") + note;
            };
            if (const std::u32string missing = svg.GetMissingChars(); !missing.empty())
                addNote(SafeFormat(_("no installed font has %s"), {DescribeChars(missing)}));
            // Links the document was refused or could not read.
            for (const std::string &link : svg.GetLinkNotes())
                addNote(link);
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

/// A new document object with the display options of `model`.
vexa::ISVGPtr NewDocumentLike(const vexa::ISVG &model) {
    vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
    svg->SetOpacity(model.GetOpacity());
    svg->SetInvert(model.GetInvert());
    svg->SetCoverageRule(model.GetCoverageRule());
    svg->SetApplyFixedColorToRootOnly(model.GetApplyFixedColorToRootOnly());
    svg->SetTrustedFolders(model.GetTrustedFolders());
    svg->SetUserStyleSheet(model.GetUserStyleSheet(), model.GetUserStyleSheetFolder());
    if (model.GetGrayScale())
        svg->SetGrayScale(true);
    else
        svg->SetFixedColor(model.GetFixedColor());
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
    TPixelBudget budget(kParallelPixelLimit);

    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<std::vector<TOutcome>>> results(tasks.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    bool noMore = false; // a stop was asked for: no file is started any more
    std::vector<std::thread> workers;
    // Workers never run more than this far ahead of the log, so the results
    // waiting to be reported stay few.
    const size_t window = size_t(jobs) * 4;
    size_t reported = 0;
    auto work = [&](vexa::ISVG &svg) {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex);
                done.wait(lock, [&] { return stop || noMore || next < reported + window; });
                if (stop || noMore)
                    return;
                i = next++;
            }
            if (i >= tasks.size())
                return;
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
            // Files a worker has taken are finished and reported.
            {
                std::lock_guard lock(mutex);
                noMore = true;
                limit = std::min(size_t(next), tasks.size());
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
            if (!out.Note.empty())
                status += " (" + out.Note + ")";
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
                                          out.Cancelled, out.Error, out.Note});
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
