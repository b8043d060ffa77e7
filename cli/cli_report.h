// How rastrel-cli reports a run: log lines (as the window shows them), a
// progress bar on a terminal, or JSON Lines for build systems.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "app/conversion_run.h"

namespace rastrel::cli {

/// `s` as a JSON string with its quotes. Control characters are escaped,
/// and bytes that are not UTF-8 (file names are bytes) become U+FFFD.
std::string JsonString(const std::string &s);

/// One file as a JSON object on one line: input, outputs (file, width,
/// height, status, message), status ("ok", "error" or "stopped": the
/// worst of its outputs), message (the first error, else the notes) and
/// milliseconds.
std::string FileJson(const TFileReport &report);

/// What a run did, counted over its files.
struct TRunTotals {
    int Files = 0;   ///< files reported
    int Failed = 0;  ///< files with an output not written
    int Written = 0; ///< PNG files written
    int Stopped = 0; ///< files ended by an interruption
    double Milliseconds = 0;
};

/// The summary object of a run, on one line.
std::string SummaryJson(const TRunTotals &totals);

/// The progress line: a bar as wide as the line allows, files done of all,
/// failed ones and the time left (estimated from the time so far; "--:--"
/// before the first file is done), at most `width` characters.
std::string FormatProgress(int done, int total, int failed, double elapsedSeconds, int width);

/// How the reporter prints.
enum class TReportMode {
    Lines,    ///< every line on standard output
    Quiet,    ///< only the lines of failed files, on standard error
    Progress, ///< a progress bar redrawn in place; failures and summaries as lines
    Json,     ///< JSON Lines on standard output only
};

/// Receives the runs of one command line (each folder is a run) and prints
/// them in its mode. Lines are printed once final: a file's line when its
/// result replaced it.
class TReporter : public TConversionLog {
public:
    TReporter(TReportMode mode, std::FILE *out, int terminalWidth = 80);
    ~TReporter() override;
    void Clear() override;
    int Append(const std::string &line) override;
    void Replace(int index, const std::string &line) override;
    void Progress(int done, int total) override;
    void FileDone(const TFileReport &report) override;

    /// The files the progress bar counts towards.
    void SetTotal(int total);
    /// A file that failed before any run (a missing input).
    void InputFailed(const std::string &input, const std::string &message);
    /// Prints what is pending, the JSON summary (in that mode) and clears
    /// the progress bar; the counts start again.
    void Finish();
    const TRunTotals &Totals() const { return fTotals; }

private:
    void Flush();
    void DrawBar();
    void ClearBar();

    TReportMode fMode;
    std::FILE *fOut;
    int fWidth;
    std::string fPending;
    bool fHasPending = false;
    bool fFailed = false;   ///< the pending file's line ended in an error
    bool fFileLine = false; ///< the pending line is a file's line, replaced
    int fCount = 0;
    int fTotal = 0;
    bool fBarShown = false;
    TRunTotals fTotals;
    std::chrono::steady_clock::time_point fStarted;
};

} // namespace rastrel::cli
