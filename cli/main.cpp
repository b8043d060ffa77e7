// rastrel-cli: converts SVG files to PNG files from the command line, through
// the same conversion run as the window.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "app/conversion.h"
#include "app/conversion_run.h"
#include "app/dir_utils.h"
#include "app/path_utils.h"
#include "app/png_writer.h"
#include "cli/cli_options.h"
#include "cli/cli_report.h"
#include "cli/cli_watch.h"
#include "platform/font_choices.h"
#include "platform/font_files.h"
#include "svgdoc/svg_file_bytes.h"
#include "svgdoc/svg_interfaces.h"
#include "text/vexa_text_shaper.h"

namespace fs = std::filesystem;
using namespace rastrel;
using namespace rastrel::cli;

namespace {

/// The quiet time after the last event before a watched file converts.
constexpr int kWatchQuietMs = 200;

// Purely textual after the current directory is prepended: in /w, "a/../icons" becomes "/w/icons",
// and links are not resolved. A trailing slash survives, so an empty name or "." gives "/w/",
// which is why Watch strips the slash before comparing paths. If the absolute path cannot be
// formed, the name comes back as given.
std::string AbsoluteDir(const std::string &dir) {
    std::error_code ec;
    const fs::path p = fs::absolute(dir.empty() ? "." : dir, ec);
    return ec ? dir : p.lexically_normal().string();
}

/// Set by SIGINT and SIGTERM while watching: the run in progress ends, and
/// so does the watch.
std::atomic<bool> gInterrupted{false};
// The read end is what Watch hands to the watcher's Wait, the write end is for OnInterrupt. Both
// stay -1 until Watch opens the pipe.
int gWakePipe[2] = {-1, -1};

// Runs as a signal handler, so it keeps to an atomic store and write(). The flag is set before the
// byte goes out, so a loop woken by the pipe already sees it. The result of the write is ignored:
// if the pipe is full, a wake-up is waiting in it anyway.
extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
    if (gWakePipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = write(gWakePipe[1], &c, 1);
    }
}

// Carries one command line from its first conversion to the end of the watch. One document object
// and one reporter serve every conversion, which therefore run one after the other from here; Run
// comes first, since it fills the folder lists Watch reads.
class TCli {
public:
    // ModeOf reads the member `o`, not the parameter, which is already moved from. This works
    // because `o` is declared before `reporter` and so is initialised first.
    explicit TCli(TOptions options) : o(std::move(options)), reporter(ModeOf(o), stdout, Width()) {
        svg = vexa::SharedSvgFactory()->NewSvg();
        ApplyDocumentOptions(*svg, o);
    }
    int Run();

private:
    // JSON wins over quiet when both are given. The bar needs a terminal and a run without an
    // output file; otherwise plain lines are printed.
    static TReportMode ModeOf(const TOptions &o) {
        if (o.Json)
            return TReportMode::Json;
        if (o.Quiet)
            return TReportMode::Quiet;
        return isatty(STDOUT_FILENO) && o.OutputFile.empty() ? TReportMode::Progress
                                                             : TReportMode::Lines;
    }
    static int Width() {
        winsize ws{};
        // The call fails when standard output is no terminal, and a terminal may report 0 columns;
        // both fall back to 80.
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
            return ws.ws_col;
        return 80;
    }
    // Fills in what all runs share. Items and ShownDir are left to the caller, and Targets to
    // ConvertRuns.
    TConversionInput NewRun(const std::string &imageDir) const {
        TConversionInput r;
        r.ImageDir = imageDir;
        r.PngDir = o.Output;
        r.ImgSize = o.Size;
        // The side is captured by value, so the callable does not depend on this object.
        r.FixedSide = [side = o.Fixed] { return side; };
        r.Sizes = o.Sizes;
        r.Picture = o;
        r.Jobs = o.Jobs;
        // Every run polls the same flag, which can only become true once Watch has installed
        // OnInterrupt.
        r.Cancel = &gInterrupted;
        return r;
    }
    int ConvertSingle(const std::string &input);
    /// Converts the runs; returns the number of PNG files that were wanted
    /// and not written, or -1 when a run could not start.
    int ConvertRuns(std::vector<TConversionInput> &runs);
    int Watch();

    // Must stay ahead of `reporter`: the constructor derives the reporter's mode from it.
    TOptions o;
    TReporter reporter;
    vexa::ISVGPtr svg;
    /// The folders given, as absolute paths.
    std::vector<std::string> folders;
    /// How the log shows each image directory (as given), by absolute path.
    std::map<std::string, std::string> shownDirs;
};

/// Converts one input (a file, or "-" for standard input) into the one PNG
/// file (or "-" for standard output). Returns the exit status.
int TCli::ConvertSingle(const std::string &input) {
    const std::string &output = o.OutputFile;
    const std::string shown = input == "-" ? "(standard input)" : input;
    TFileReport report;
    report.Input = input;
    report.Outputs.emplace_back();
    report.Outputs.back().Path = output;
    // A reference into the vector, so no further output may be added to the report while it is in
    // use.
    TOutputReport &result = report.Outputs.back();
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    try {
        if (input == "-") {
            std::ios::sync_with_stdio(false);
            svg->LoadFromStream(std::cin);
            CheckLoadedDocument(*svg);
        } else {
            LoadDocumentFile(*svg, input);
        }
        ChooseArea(*svg, o);
        const TPictureFrame frame = FrameOf(*svg, o);
        // Recorded before rendering, so a failed write still reports the size that was intended.
        result.Width = frame.OutWidth;
        result.Height = frame.OutHeight;
        // The PNG file goes out as it is encoded: a poster is not held twice.
        auto render = [&](const TByteSink &sink) { WriteFramePng(*svg, o, frame, sink); };
        if (output == "-") {
            render([](std::span<const uint8_t> bytes) {
                std::cout.write(reinterpret_cast<const char *>(bytes.data()),
                                std::streamsize(bytes.size()));
            });
            // Buffered bytes may fail only when they are flushed, so the stream is tested after
            // the flush and not before.
            std::cout.flush();
            if (!std::cout)
                throw std::runtime_error("Cannot write to standard output");
        } else {
            WriteFileAtomically(output, render);
            if (!o.Quiet && !o.Json)
                std::cout << "Converting: " << shown << " -> " << output << " -> Done\n"
                          << std::flush;
        }
        // Reached only when the output was written; an exception on the way goes to the handler
        // below instead.
        result.Ok = true;
        result.Notes = ConversionNotes(*svg);
        result.Note = JoinNotes(result.Notes);
        // Notes go to standard error: standard output may hold the PNG.
        if (!o.Quiet && !o.Json)
            for (const std::string &note : result.Notes)
                std::cerr << "  " << note << '\n';
    } catch (const std::exception &e) {
        // The exception ends here and becomes status 1, so while watching a half-saved file does
        // not end the watch. The text is printed even when quiet; in JSON mode it travels in the
        // report alone.
        result.Error = ErrorText(e);
        if (!o.Json)
            std::cerr << "Converting: " << shown << " -> " << output << " -> *** Error ***\n"
                      << "  *** " << result.Error << '\n';
        status = 1;
    }
    report.Milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // Success and failure both pass through here. Finish resets the counts, so each conversion
    // during a watch gets a summary of its own.
    reporter.FileDone(report);
    reporter.Finish();
    return status;
}

// Works in two passes: every input of every run is registered before the first conversion starts.
// In a single pass, the first run could write over a file that a later run has yet to read.
int TCli::ConvertRuns(std::vector<TConversionInput> &runs) {
    // No run writes over an input of another, nor over a PNG file another
    // run wrote; with several folders the log names each file's folder.
    const auto targets = std::make_shared<TRunTargets>();
    int total = 0;
    for (auto &run : runs) {
        for (const auto &item : run.Items)
            targets->AddInput(JoinPath(run.ImageDir, item.Caption));
        run.Targets = targets;
        if (runs.size() == 1)
            run.ShownDir.clear();
        total += int(run.Items.size());
    }
    reporter.SetTotal(total);
    int failed = 0;
    for (const auto &run : runs) {
        int wanted = 0;
        for (const auto &item : run.Items)
            wanted += item.Selected ? 1 : 0;
        // Counts PNG files, not inputs: 3 selected files in 2 sizes make 6 wanted, and if 5 were
        // converted, 1 is added to the failures. Without a size list each file counts once.
        wanted *= run.Sizes.empty() ? 1 : int(run.Sizes.size());
        try {
            const int converted = RunConversion(run, *svg, reporter);
            failed += wanted - converted;
        } catch (const std::exception &e) {
            // Finishing first clears the bar, so the message starts on a clean line. The remaining
            // runs are not started, and -1 keeps this apart from a count of failures.
            reporter.Finish();
            std::cerr << "rastrel-cli: " << e.what() << "\n";
            return -1;
        }
    }
    return failed;
}

// Takes one of two ways: a single input into a named output, or inputs grouped by directory into
// runs. The status is 0 when all went well, 1 after a failure and 2 for bad usage. With watching
// on, the first conversion's status is dropped and that of Watch returned. Needs at least one
// input when an output file is set.
int TCli::Run() {
    if (!o.OutputFile.empty()) {
        const std::string &in = o.Inputs.front();
        std::error_code ec;
        if (in != "-") {
            if (!fs::exists(in, ec)) {
                std::cerr << "rastrel-cli: No such file: " << in << '\n';
                reporter.InputFailed(in, "No such file: " + in);
                reporter.Finish();
                return 1;
            }
            if (fs::is_directory(in, ec)) {
                std::cerr << "rastrel-cli: --output-file takes a file, not a directory: " << in
                          << "\nTry 'rastrel-cli --help' for more.\n";
                return 2;
            }
            // Refused before anything is read or written.
            TRunTargets targets;
            targets.AddInput(in);
            if (o.OutputFile != "-") {
                // An empty string means the output may be written, otherwise it holds the reason
                // for refusal. The input has to be added first so that it is known when the output
                // is claimed.
                const std::string refusal = targets.Claim(o.OutputFile, in);
                if (!refusal.empty()) {
                    std::cerr << "rastrel-cli: " << refusal << '\n';
                    reporter.InputFailed(in, refusal);
                    reporter.Finish();
                    return 1;
                }
            }
        }
        const int status = ConvertSingle(in);
        return o.Watch ? Watch() : status;
    }

    // Group the inputs into runs, one per image directory, in the order given.
    std::vector<TConversionInput> runs;
    // The reference points into `runs` and holds only until the next push_back, so each input must
    // be done with its run before the next one is looked up.
    auto runFor = [&](const std::string &dir) -> TConversionInput & {
        for (auto &r : runs)
            if (r.ImageDir == dir)
                return r;
        runs.push_back(NewRun(dir));
        return runs.back();
    };
    // emplace keeps an existing entry, so the first spelling of a directory stays the one shown
    // during the watch.
    auto remember = [&](const TConversionInput &run) {
        shownDirs.emplace(run.ImageDir, run.ShownDir);
    };
    int failed = 0;
    for (const auto &in : o.Inputs) {
        std::error_code ec;
        if (!fs::exists(in, ec)) {
            // Reported before anything is created: a run of only missing
            // files leaves no PNG directory behind.
            std::cerr << "rastrel-cli: No such file: " << in << '\n';
            reporter.InputFailed(in, "No such file: " + in);
            ++failed;
        } else if (fs::is_directory(in, ec)) {
            auto &run = runFor(AbsoluteDir(in));
            folders.push_back(run.ImageDir);
            if (run.Items.empty())
                run.ShownDir = in;
            remember(run);
            std::vector<std::string> skipped;
            for (const auto &n : ListSvgFilesBelow(in, o.Recursive, skipped))
                run.Items.push_back({n, true});
            if (!o.Quiet)
                for (const std::string &s : skipped)
                    std::cerr << "rastrel-cli: not followed: " << JoinPath(in, s)
                              << " (a link to a directory already converted)\n";
        } else {
            const fs::path p(in);
            // Files from one directory share a run however it is spelled: in /w, "icons/a.svg" and
            // "./icons/b.svg" both land in "/w/icons". The log shows "icons", because ShownDir is
            // set only while the run is still empty.
            auto &run = runFor(AbsoluteDir(p.parent_path().string()));
            if (run.Items.empty())
                run.ShownDir = p.parent_path().string();
            remember(run);
            run.Items.push_back({p.filename().string(), true});
        }
    }
    const int runFailed = ConvertRuns(runs);
    reporter.Finish();
    if (runFailed < 0)
        return 1;
    // Adds the missing inputs, counted above, to the PNG files not written, so either kind gives
    // status 1.
    failed += runFailed;
    const int status = failed == 0 ? 0 : 1;
    return o.Watch ? Watch() : status;
}

// The pipe is opened before the handlers are installed, so a signal always finds a valid end to
// write to. Ends with 0 on an interruption, even if conversions failed meanwhile, and with 1 when
// watching could not start.
int TCli::Watch() {
    TFileWatcher watcher(kWatchQuietMs);
    if (!watcher.Ok()) {
        std::cerr << "rastrel-cli: cannot watch files: " << watcher.Error() << '\n';
        return 1;
    }
    // The files named, and the folders given.
    std::vector<std::string> files;
    for (const auto &in : o.Inputs) {
        std::error_code ec;
        const bool ok = fs::is_directory(in, ec) ? watcher.WatchFolder(AbsoluteDir(in), o.Recursive)
                                                 : watcher.WatchFile(fs::absolute(in, ec).string());
        // An input that cannot be watched is reported and the others are still watched.
        if (!ok)
            std::cerr << "rastrel-cli: cannot watch " << in << ": " << watcher.Error() << '\n';
        if (!fs::is_directory(in, ec))
            files.push_back(fs::absolute(in, ec).lexically_normal().string());
    }
    // Non-blocking, so that the write in the signal handler can never hang.
    if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "rastrel-cli: cannot watch files: " << std::strerror(errno) << '\n';
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // From here on the two signals set the flag instead of taking their earlier action, which lets
    // the loop end in order.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (!o.Quiet && !o.Json)
        std::cerr << "rastrel-cli: watching for changes (Ctrl+C ends)\n";
    while (!gInterrupted.load()) {
        const std::vector<std::string> changed = watcher.Wait(gWakePipe[0], -1);
        // An interruption wakes Wait with an empty list, or may arrive along with changes; in both
        // cases nothing more is converted.
        if (gInterrupted.load())
            break;
        if (changed.empty())
            continue;
        if (!o.OutputFile.empty()) {
            ConvertSingle(o.Inputs.front());
            continue;
        }
        // Each changed file in the run of the folder it was found in (the
        // deepest folder given), or of its own folder.
        std::vector<TConversionInput> runs;
        for (const std::string &path : changed) {
            std::string dir = fs::path(path).parent_path().string();
            std::string caption = fs::path(path).filename().string();
            // A file named on the command line runs under its own folder, even when it also lies
            // below a folder given.
            const bool named = std::find(files.begin(), files.end(), path) != files.end();
            if (!named) {
                size_t best = 0;
                for (const std::string &folder : folders) {
                    std::string f = folder;
                    if (f.size() > 1 && f.back() == '/')
                        f.pop_back();
                    // The longest matching folder wins. With "/w/icons" and "/w/icons/ui" given,
                    // "/w/icons/ui/x/a.svg" goes to the second with the caption "x/a.svg". The
                    // test for '/' after the prefix keeps "/w/icons2/a.svg" out of "/w/icons".
                    if (f.size() > best && path.size() > f.size() &&
                        path.compare(0, f.size(), f) == 0 && path[f.size()] == '/') {
                        best = f.size();
                        // The folder keeps its stored spelling, trailing slash included, because
                        // shownDirs is keyed by it.
                        dir = folder;
                        caption = path.substr(f.size() + 1);
                    }
                }
            }
            auto it = std::find_if(runs.begin(), runs.end(),
                                   [&](const TConversionInput &r) { return r.ImageDir == dir; });
            if (it == runs.end()) {
                runs.push_back(NewRun(dir));
                // push_back may have moved the elements, so the iterator is taken anew.
                it = runs.end() - 1;
                if (const auto shown = shownDirs.find(dir); shown != shownDirs.end())
                    it->ShownDir = shown->second;
            }
            it->Items.push_back({caption, true});
        }
        // The result is ignored so that a failed file does not end the watch. Each call starts
        // with fresh targets, so a PNG file written for an earlier change can be written again.
        ConvertRuns(runs);
        reporter.Finish();
    }
    return 0;
}

} // namespace

namespace {

/// The family text in `families` draws in.
std::string DrawnFamily(const std::vector<std::string> &families) {
    vexa::TTextFontRequest request;
    request.families = families;
    // An empty family list asks for the standard font; a null result means nothing matched.
    const vexa::TTextFont *font = vexa::TextFonts().Match(request);
    return font ? font->Face().family : "(no font)";
}

/// --list-fonts: what each generic name asks for and draws in, then every
/// installed family.
int ListFonts() {
    const TFontChoices choices = CurrentFontChoices();
    std::cout << "Generic families (asked for -> drawn in):\n";
    for (const char *generic : {"", "serif", "sans-serif", "monospace", "cursive", "fantasy"}) {
        const std::string shown = *generic ? generic : "standard";
        // Pads the names to 12 columns: "serif" gets 7 spaces. The longest name, "sans-serif", has
        // 10 letters; one of more than 12 would wrap the unsigned subtraction.
        std::cout << "  " << shown << std::string(12 - shown.size(), ' ')
                  << ChosenFamily(choices, generic) << " -> "
                  << DrawnFamily(*generic ? std::vector<std::string>{generic}
                                          : std::vector<std::string>{})
                  << '\n';
    }
    std::cout << "Installed families:\n";
    for (const std::string &family : InstalledFamilies())
        std::cout << "  " << family << '\n';
    return 0;
}

} // namespace

// The order matters: language and fonts are set before TCli creates its document and before fonts
// are listed, and the checks that end with status 2 come before anything is converted.
int main(int argc, char **argv) {
    TOptions o;
    const int status = ParseCommandLine(argc, argv, o);
    // -1 means go on; 0 and above is already the exit status.
    if (status >= 0)
        return status;
    // A PNG file is no text for a terminal.
    if (o.OutputFile == "-" && isatty(STDOUT_FILENO)) {
        std::cerr << "rastrel-cli: the PNG would be written to the terminal: name a file with "
                     "--output-file FILE, or send standard output to a file or a pipe "
                     "(> picture.png)\nTry 'rastrel-cli --help' for more.\n";
        return 2;
    }
    SetDocumentLanguage(o.Language);
    SetFontChoices(o.Fonts);
    if (const std::vector<std::string> refused = FontSourcesNotAdded(); !refused.empty()) {
        for (const std::string &source : refused)
            std::cerr << "rastrel-cli: no font could be read from " << source << '\n';
        return 2;
    }
    if (o.ListFonts)
        return ListFonts();
    RemoveTemporaryFilesOnSignals();
    // The options are moved out here, so `o` must not be read afterwards.
    TCli cli(std::move(o));
    const int result = cli.Run();
    // The report is the run's result: a report standard output could not
    // take (a full disk, a closed pipe) fails the run.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Copied at once, since printing the message may change errno.
        const int err = errno;
        std::cerr << "rastrel-cli: the report could not be written to standard output"
                  << (err ? std::string(": ") + std::strerror(err) : std::string()) << '\n';
        // A failure status from the run is kept; only a success is turned into 1.
        return result != 0 ? result : 1;
    }
    return result;
}
