/*
 * Reports a conversion run as text lines, a progress bar, errors alone or JSON, depending on the
 * mode. A text line goes through TReporter in two steps: Append holds it back, Replace may still
 * change it, and the next Append, Progress, Clear or Finish flushes it, when the mode decides
 * whether and where it is printed. FileDone takes the structured result separately, adds it to the
 * totals that feed the bar and the summary, and in JSON mode prints it at once. The free functions
 * build the strings and keep no state.
 */
#include "cli/cli_report.h"

#include <algorithm>
#include <cmath>

namespace rastrel::cli {

namespace {

/// The length of the UTF-8 sequence at s[i] (1 to 4), or 0 when the bytes
/// there are not one: overlong forms, surrogates and code points past
/// U+10FFFF are not UTF-8.
size_t Utf8SequenceLength(const std::string &s, size_t i) {
    // Reads past the end give 0, which is no continuation byte, so a sequence cut off by the end
    // of the string yields 0: C3 A9 gives 2, a final C3 gives 0.
    const auto byte = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : uint8_t(0); };
    const uint8_t b0 = byte(i);
    auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (b0 < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const uint8_t b1 = byte(i + 1);
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate.
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F))
            return 0;
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const uint8_t b1 = byte(i + 1);
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F))
            return 0;
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

std::string Milliseconds(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", std::max(0.0, ms));
    return buf;
}

const char *OutputStatus(const TOutputReport &o) {
    return o.Ok ? "ok" : o.Cancelled ? "stopped" : "error";
}

/// "m:ss", or "h:mm:ss" from an hour on.
std::string Clock(double seconds) {
    // Capped at 99:59:59. Rounding comes before the split, so 59.6 gives 1:00 and not 0:60; 3725
    // gives 1:02:05.
    const long s = std::lround(std::max(0.0, std::min(seconds, 359999.0)));
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

bool EndsWith(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// Returns the text with its quotes, as valid UTF-8 whatever the input bytes are, so file names in
// other encodings cannot break the JSON.
std::string JsonString(const std::string &s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const auto c = uint8_t(s[i]);
        const size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            // One replacement character per bad byte; moving on by a single byte lets the next
            // valid sequence be found.
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            // JSON requires escapes below 0x20; DEL is escaped as well. The longest result is six
            // characters and the terminator, which fits buf.
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out += buf;
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

// An error outranks a stop, and a stop outranks ok. The file's message is its own error, else the
// first non-empty error among its outputs; without a failure it is the notes of the outputs
// written.
std::string FileJson(const TFileReport &report) {
    std::string outputs, error, notes;
    bool failed = !report.Error.empty(), stopped = false;
    error = report.Error;
    for (const TOutputReport &o : report.Outputs) {
        const std::string message = o.Ok ? o.Note : o.Error;
        if (!outputs.empty())
            outputs += ',';
        outputs += "{\"file\":" + JsonString(o.Path) + ",\"width\":" + std::to_string(o.Width) +
                   ",\"height\":" + std::to_string(o.Height) + ",\"status\":\"" + OutputStatus(o) +
                   "\",\"message\":" + JsonString(message) + "}";
        failed = failed || (!o.Ok && !o.Cancelled);
        stopped = stopped || o.Cancelled;
        if (!o.Ok && !o.Cancelled && error.empty())
            error = o.Error;
        // Sizes of one file often share a note, so a note already contained in the joined text is
        // not added again.
        if (o.Ok && !o.Note.empty() && notes.find(o.Note) == std::string::npos)
            notes += (notes.empty() ? "" : "; ") + o.Note;
    }
    const char *status = failed ? "error" : stopped ? "stopped" : "ok";
    return "{\"type\":\"file\",\"input\":" + JsonString(report.Input) + ",\"outputs\":[" + outputs +
           "],\"status\":\"" + status + "\",\"message\":" + JsonString(failed ? error : notes) +
           ",\"milliseconds\":" + Milliseconds(report.Milliseconds) + "}";
}

std::string SummaryJson(const TRunTotals &t) {
    const char *status = t.Failed > 0 ? "error" : t.Stopped > 0 ? "stopped" : "ok";
    return "{\"type\":\"summary\",\"files\":" + std::to_string(t.Files) +
           ",\"written\":" + std::to_string(t.Written) + ",\"failed\":" + std::to_string(t.Failed) +
           ",\"stopped\":" + std::to_string(t.Stopped) + ",\"status\":\"" + status +
           "\",\"milliseconds\":" + Milliseconds(t.Milliseconds) + "}";
}

// The time left assumes the average pace so far: 3 of 10 files in 6 seconds gives 6 / 3 * 7 = 14,
// shown as 0:14. Before the first file is done it shows --:--.
std::string FormatProgress(int done, int total, int failed, double elapsedSeconds, int width) {
    // Keeps the bar from passing its end when more files are done than were announced.
    total = std::max(total, done);
    std::string left;
    if (done >= total)
        left = Clock(0);
    else if (done <= 0 || !(elapsedSeconds >= 0))
        left = "--:--";
    else
        left = Clock(elapsedSeconds / done * (total - done));
    const std::string text = " " + std::to_string(done) + "/" + std::to_string(total) + " files, " +
                             std::to_string(failed) + " failed, " + left + " left";
    // The 2 is for the brackets. With width 79 and a text of 32 characters the bar has 45 cells,
    // and 3 of 10 files fill 13. Below 5 cells the text stands alone, without its leading space
    // and cut to the width.
    const int barWidth = width - int(text.size()) - 2;
    if (barWidth < 5)
        return text.substr(1, size_t(std::max(width, 0)));
    const int filled = total > 0 ? int(int64_t(barWidth) * done / total) : 0;
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), '-') +
           "]" + text;
}

// ---------------------------------------------------------------------------

TReporter::TReporter(TReportMode mode, std::FILE *out, int terminalWidth)
    : fMode(mode), fOut(out), fWidth(std::max(terminalWidth, 20)),
      fStarted(std::chrono::steady_clock::now()) {}

TReporter::~TReporter() {
    Flush();
    ClearBar();
}

// Indices start again from 0; lines already printed stay where they are.
void TReporter::Clear() {
    Flush();
    fCount = 0;
}

// The line before it can no longer change, so it is printed first. The index returned is the one
// Replace expects.
int TReporter::Append(const std::string &line) {
    Flush();
    fPending = line;
    fHasPending = true;
    fFileLine = false;
    return fCount++;
}

// Works on the newest line while it is still held; other calls are ignored, as printed text cannot
// be taken back. The ending " ***" marks a failure.
void TReporter::Replace(int index, const std::string &line) {
    if (index == fCount - 1 && fHasPending) {
        fPending = line;
        fFileLine = true;
        fFailed = EndsWith(line, " ***");
    }
}

void TReporter::Progress(int, int) {
    // Flush reads fFailed, so it has to run before the flag is cleared. The bar takes its figures
    // from the totals, not from the arguments.
    Flush();
    fFailed = false;
    DrawBar();
}

// Files counts inputs and Written counts pictures: three sizes with one error add 1 file, 2
// written, 1 failed. A file with both failed and stopped outputs adds to both counts. The failure
// rule has to match FileJson.
void TReporter::FileDone(const TFileReport &report) {
    ++fTotals.Files;
    bool failed = !report.Error.empty(), stopped = false;
    for (const TOutputReport &o : report.Outputs) {
        fTotals.Written += o.Ok ? 1 : 0;
        failed = failed || (!o.Ok && !o.Cancelled);
        stopped = stopped || o.Cancelled;
    }
    fTotals.Failed += failed ? 1 : 0;
    fTotals.Stopped += stopped ? 1 : 0;
    fTotals.Milliseconds += report.Milliseconds;
    if (fMode == TReportMode::Json) {
        std::fputs((FileJson(report) + "\n").c_str(), fOut);
        std::fflush(fOut);
    }
}

void TReporter::SetTotal(int total) {
    fTotal = total;
}

// A report without outputs, so the input counts as one failed file and gets its JSON line like the
// others.
void TReporter::InputFailed(const std::string &input, const std::string &message) {
    TFileReport report;
    report.Input = input;
    report.Error = message;
    FileDone(report);
}

void TReporter::Finish() {
    Flush();
    ClearBar();
    if (fMode == TReportMode::Json) {
        std::fputs((SummaryJson(fTotals) + "\n").c_str(), fOut);
        std::fflush(fOut);
    }
    // Totals and clock start afresh, so the reporter can serve another run.
    fTotals = {};
    fStarted = std::chrono::steady_clock::now();
}

// JSON mode drops text lines, and quiet mode sends failures to standard error. The bar is erased
// before a line is printed over it and comes back with the next Progress.
void TReporter::Flush() {
    if (!fHasPending)
        return;
    fHasPending = false;
    switch (fMode) {
    case TReportMode::Json:
        return;
    case TReportMode::Quiet:
        if (fFailed) {
            std::fputs((fPending + "\n").c_str(), stderr);
            std::fflush(stderr);
        }
        return;
    case TReportMode::Progress:
        // The bar stands for the files converted without a word to say.
        if (fFileLine && !fFailed && EndsWith(fPending, " -> Done"))
            return;
        ClearBar();
        break;
    case TReportMode::Lines:
        break;
    }
    std::fputs((fPending + "\n").c_str(), fOut);
    std::fflush(fOut);
}

void TReporter::DrawBar() {
    if (fMode != TReportMode::Progress)
        return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fStarted).count();
    // One column is left free, because many terminals wrap when the last one is filled. The escape
    // sequence erases what a longer bar left behind.
    const std::string bar =
        FormatProgress(fTotals.Files, fTotal, fTotals.Failed, elapsed, fWidth - 1);
    std::fputs(("\r" + bar + "\x1b[K").c_str(), fOut);
    std::fflush(fOut);
    fBarShown = true;
}

void TReporter::ClearBar() {
    if (!fBarShown)
        return;
    std::fputs("\r\x1b[K", fOut);
    std::fflush(fOut);
    fBarShown = false;
}

} // namespace rastrel::cli
