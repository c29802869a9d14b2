/*
 * Groups the session's failed launches and words them for the closing report. note() keeps one
 * entry for each pair of reason and detail, with the first subject met and a running count;
 * summary() picks each entry's wording by its kind and has filled() put the subject and detail in.
 */
#include "console/model/launch_failures.h"

#include <algorithm>
#include <iterator>

namespace {

// What "%s" (the subject) met, and the way out; the simulator's folder first
// on PATH mends each of them.
struct Wording {
    LaunchFailure kind;
    const char* what;
    const char* mend;
};

// summary() indexes this table by the enumerator's value, so the rows must stand in the order of
// LaunchFailure; the check below compares only their number.
const Wording wordings[] = {
    {LaunchFailure::notFound, "%s was not found on PATH", "put the simulator's folder first on PATH"},
    {LaunchFailure::permissionDenied, "%s could not be run (permission denied)",
     "make it executable, or put the simulator's folder first on PATH"},
    {LaunchFailure::cannotExecute, "%s is not a program this system can run",
     "put the folder of a simulator built for this system first on PATH"},
    {LaunchFailure::commandScript, "%s was not run, as cmd.exe would read the values as commands",
     "put the folder of the simulator's lcd.exe first on PATH"},
    {LaunchFailure::other, "%s could not be run (%d)", "put the simulator's folder first on PATH"},
};
static_assert(std::size(wordings) == static_cast<std::size_t>(LaunchFailure::other) + 1, "one wording each");

std::string filled(std::string_view form, const std::string& subject, const std::string& detail)
{
    std::string text;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '%' && i + 1 < form.size()) {
            // A % before any character but s takes the detail as text, so "%d" formats no number.
            // Inserted text is not scanned again: a % in a file name stays as it is.
            text += form[++i] == 's' ? subject : detail;
            continue;
        }
        text += form[i];
    }
    return text;
}

}  // namespace

void LaunchFailures::note(LaunchFailure kind, std::string_view subject, std::string_view detail)
{
    // The subject is not compared: three different files refused for lack of permission make one
    // entry with count 3, named after the first.
    const auto same = [&](const Kind& met) { return met.kind == kind && met.detail == detail; };
    const auto met = std::find_if(kinds_.begin(), kinds_.end(), same);
    if (met != kinds_.end()) {
        ++met->count;
        return;
    }
    kinds_.push_back({kind, std::string(subject), std::string(detail), 1});
}

std::string LaunchFailures::summary() const
{
    std::string text;
    for (const Kind& met : kinds_) {
        const Wording& wording = wordings[static_cast<std::size_t>(met.kind)];
        text += "lcdshell: " + filled(wording.what, met.subject, met.detail) + "; " + std::to_string(met.count) +
                (met.count == 1 ? " command was" : " commands were") + " not run: " + wording.mend + ".\n";
    }
    return text;
}
