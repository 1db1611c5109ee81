// The list of the general cleanup and of the retrieve as their window shows it, beside the file
// report's search for the same wildcard: a catalog of generated entries (130,208 by default, about
// 1,000 to a volume, every volume with its record), the window made and shown in its mode (which
// lists the catalog's plain files matching the pattern it opens with, "*"), and the file report of
// the same pattern built as the Reports menu's D command builds it; then the duplicate and the unique
// files reports of the same catalog, each built whole as its menu command builds it.
//
//   cleanup_list_bench [--entries N] [--runs R] [--spec MASK ...] [--folder DIR] [--cancel-detail]
//   cleanup_list_bench --smoke      (2,000 entries, one run)
//
// Prints, for each pattern (by default "*" and "*.TXT"), the best time of R runs of the list made as
// the general cleanup window shows, as the retrieve window shows, and of the file report's search
// ("Finding Files That Match The Selected Criteria", up to the report's query), with the rows each
// listed; the target is the list within about a second for 130,000 entries. Then the best times of
// the duplicate and the unique files reports with their rows and the ratio unique / duplicate,
// target at most 2. Then Cancel pressed during the general cleanup list of "*" at several moments
// spread over its making (a timer's message that clicks the progress window's Cancel, answered at
// the list's next pass through the messages as a click is): the worst and the median time from the
// press to the scan's stop (the click taken between two stretches of the walk, or between rows
// while the list is written: the scan stops right after it) and to the message that the list may
// not be complete (the rows found so far sorted and written), target at most 0.1 s to the stop. Exit status 0
// when the lists and reports hold the rows the generated entries give, 1 when not, 2 on an error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "BenchCatalog.h"
#include "CatalogEntries.h"
#include "catalog/ProgressForm.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Masks.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/ExtCtrls.h"
#include "framework/ui/Forms.h"
#include "tools/cleanup/DupCleanForm.h"

namespace {

using namespace korvane_bench;

struct TOptions {
    int64_t Entries = 130208;
    int Runs = 3;
    std::vector<std::string> Specs;
    std::string Folder = "/tmp";
    bool Smoke = false;
    bool CancelDetail = false;  // a line for each press of Cancel
};

TOptions Parse(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--entries")
            o.Entries = std::stoll(next());
        else if (a == "--runs")
            o.Runs = std::max(1, std::stoi(next()));
        else if (a == "--spec")
            o.Specs.push_back(next());
        else if (a == "--folder")
            o.Folder = next();
        else if (a == "--cancel-detail")
            o.CancelDetail = true;
        else if (a == "--smoke")
            o.Smoke = true, o.Entries = 2000, o.Runs = 1;
        else
            throw std::runtime_error("unknown option " + a);
    }
    if (o.Specs.empty()) o.Specs = {"*", "*.TXT"};
    return o;
}

// The plain files (no archive) whose name matches the pattern.
int64_t Expected(const TOptions& o, const std::string& Spec) {
    const framework::TMask mask(Spec);
    int64_t n = 0;
    for (int64_t i = 0; i < o.Entries; ++i) {
        const TEntry e = MakeEntry(i);
        if (e.ArchiveId.empty() && mask.Matches(e.FileName)) ++n;
    }
    return n;
}

// The entries of the duplicate files report (every entry whose name, as stored, another shares) and
// of the unique files report (the others).
std::pair<int64_t, int64_t> ExpectedFinderRows(const TOptions& o) {
    std::unordered_map<std::string, int64_t> names;
    for (int64_t i = 0; i < o.Entries; ++i) ++names[MakeEntry(i).FileName];
    int64_t duplicates = 0, uniques = 0;
    for (const auto& [name, count] : names) (count > 1 ? duplicates : uniques) += count;
    return {duplicates, uniques};
}

struct TTimed {
    double Seconds = 1e30;
    int64_t Rows = 0;
};

// The window in its mode, shown: the list it shows is made as it shows.
TTimed ShowWindow(int Mode, const std::string& Spec) {
    auto* form = framework::TCustomForm::Create<tools::TDupCleanForm>(framework::Application);
    form->Mode = Mode;
    form->PatternEdit->SetText(Spec);
    TTimed t;
    const auto start = Clock::now();
    form->Show();
    t.Seconds = Seconds(start);
    t.Rows = form->FilesInList;
    form->Close();
    form->Free();
    return t;
}

// The file report's search for the pattern and the rows it found.
TTimed RunReport(const std::string& Spec) {
    const TReportTimes report = TimeFileReport(Spec);
    return {report.Search, report.Matches};
}

// Answers every modal window and message box at once with OK, noting when the first came.
class TNoteFirstModal : public framework::TModalAnswerer {
public:
    Clock::time_point First{};
    void FormShownModal(framework::TCustomForm& Form) override {
        Note();
        Form.SetModalResult(framework::mrOk);
    }
    framework::TModalResult ModalIdle(framework::TCustomForm&) override { return framework::mrOk; }
    int MessageBoxShown(const framework::TMessageBoxRequest&) override {
        Note();
        return framework::IDOK;
    }

private:
    void Note() {
        if (First == Clock::time_point{}) First = Clock::now();
    }
};

struct TCancelTimes {
    double ToStop = 0;     // from the press to the walk's stop, seconds
    double ToMessage = 0;  // from the press to the message that the list may not be complete
    bool Pressed = false;  // false: the list was made before the press came
};

// The general cleanup window shown over Spec with Cancel pressed AfterMs after the start: the
// progress window's Cancel clicked by a timer's message, which the window takes at its next pass
// through the messages, as it takes a click.
TCancelTimes CancelAfter(const std::string& Spec, uint32_t AfterMs, bool Detail) {
    auto* form = framework::TCustomForm::Create<tools::TDupCleanForm>(framework::Application);
    form->Mode = 1;
    form->PatternEdit->SetText(Spec);
    TNoteFirstModal answers;
    framework::TModalAnswerer* before = framework::ModalAnswerer();
    framework::SetModalAnswerer(&answers);
    Clock::time_point handled{};
    auto* timer = new framework::TTimer(nullptr);
    timer->SetEnabled(false);
    timer->SetInterval(AfterMs);
    timer->OnTimer = [&](framework::TObject*) {
        timer->SetEnabled(false);
        if (handled == Clock::time_point{}) handled = Clock::now();
        catalog::ProgressForm->CancelBtnClick();
    };
    const auto start = Clock::now();
    timer->SetEnabled(true);
    const auto pressed = start + std::chrono::milliseconds(AfterMs);
    form->Show();
    framework::SetModalAnswerer(before);
    delete timer;
    TCancelTimes t;
    t.Pressed = handled != Clock::time_point{} && answers.First != Clock::time_point{};
    if (t.Pressed) {
        // The click is taken between two stretches of the walk, or between rows while the list is
        // written; the walk or the writing stops right after it.
        // The timer's clock counts whole milliseconds: a press may be taken a little before the
        // moment asked for.
        t.ToStop = std::max(0.0, std::chrono::duration<double>(handled - pressed).count());
        t.ToMessage = std::max(0.0, std::chrono::duration<double>(answers.First - pressed).count());
        if (Detail)
            std::printf("press at %u ms: taken %.3f s, message %.3f s, rows %lld\n", AfterMs, t.ToStop,
                        t.ToMessage, static_cast<long long>(form->FilesInList));
    }
    form->Close();
    form->Free();
    return t;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n == 0 ? 0 : n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TCatalogWorkFolder folder;
    int status = 0;
    try {
        const TOptions o = Parse(argc, argv);
        folder.Make(o.Folder, "cleanup_list_bench");

        const auto made = Clock::now();
        MakeBenchCatalog(o.Entries);
        AddBenchVolumes(o.Entries);
        std::printf("catalog: %lld entries, made in %.2f s\n", static_cast<long long>(o.Entries),
                    Seconds(made));
        std::printf("%-8s | %-28s | %9s | %8s | %8s\n", "pattern", "list", "best s", "rows", "expected");
        for (const std::string& spec : o.Specs) {
            const int64_t expected = Expected(o, spec);
            TTimed general, retrieve, report;
            for (int r = 0; r < o.Runs; ++r) {
                const TTimed g = ShowWindow(1, spec), v = ShowWindow(2, spec), f = RunReport(spec);
                if (g.Seconds < general.Seconds) general = g;
                if (v.Seconds < retrieve.Seconds) retrieve = v;
                if (f.Seconds < report.Seconds) report = f;
            }
            const std::pair<const char*, TTimed> lines[] = {{"general cleanup, shown", general},
                                                            {"retrieve, shown", retrieve},
                                                            {"file report search", report}};
            for (const auto& [what, t] : lines) {
                std::printf("%-8s | %-28s | %9.3f | %8lld | %8lld\n", spec.c_str(), what, t.Seconds,
                            static_cast<long long>(t.Rows), static_cast<long long>(expected));
                // The file report lists archive members too.
                if (t.Rows != expected && std::string(what) != "file report search") status = 1;
            }
            std::fflush(stdout);
        }
        const auto [duplicates, uniques] = ExpectedFinderRows(o);
        TTimed duplicate, unique;
        for (int r = 0; r < o.Runs; ++r) {
            const TReportTimes d = TimeFinderReport(false), u = TimeFinderReport(true);
            if (d.Whole < duplicate.Seconds) duplicate = {d.Whole, d.Matches};
            if (u.Whole < unique.Seconds) unique = {u.Whole, u.Matches};
        }
        const std::tuple<const char*, TTimed, int64_t> reports[] = {
            {"duplicate files report", duplicate, duplicates}, {"unique files report", unique, uniques}};
        for (const auto& [what, t, expected] : reports) {
            std::printf("%-8s | %-28s | %9.3f | %8lld | %8lld\n", "", what, t.Seconds,
                        static_cast<long long>(t.Rows), static_cast<long long>(expected));
            if (t.Rows != expected) status = 1;
        }
        std::printf("unique / duplicate: %.2f (target at most 2)\n", unique.Seconds / duplicate.Seconds);

        // Cancel at moments spread over the list's making, the progress window the program's.
        catalog::ProgressForm =
            framework::TCustomForm::Create<catalog::TProgressForm>(framework::Application);
        const double whole = ShowWindow(1, "*").Seconds;
        std::vector<double> toStop, toMessage;
        constexpr int kMoments = 12;
        for (int r = 0; r < o.Runs; ++r)
            for (int m = 1; m <= kMoments; ++m) {
                const auto at = static_cast<uint32_t>(whole * 1000 * m / (kMoments + 1));
                const TCancelTimes t = CancelAfter("*", std::max<uint32_t>(at, 10), o.CancelDetail);
                if (!t.Pressed) continue;
                toStop.push_back(t.ToStop);
                toMessage.push_back(t.ToMessage);
            }
        catalog::ProgressForm->Free();
        catalog::ProgressForm = nullptr;
        if (toStop.empty()) {
            std::printf("cancel: no press came before the list was made (%.3f s)\n", whole);
        } else {
            std::printf(
                "cancel, general cleanup \"*\" (%.3f s whole), %zu presses: to the stop worst %.3f s, "
                "median %.3f s (target at most 0.1); to the message worst %.3f s, median %.3f s\n",
                whole, toStop.size(), *std::max_element(toStop.begin(), toStop.end()), Median(toStop),
                *std::max_element(toMessage.begin(), toMessage.end()), Median(toMessage));
        }
        if (status != 0) std::printf("a list does not hold the rows the entries give\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cleanup_list_bench: %s\n", e.what());
        status = 2;
    }
    return status;
}
