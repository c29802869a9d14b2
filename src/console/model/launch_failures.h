#pragma once

// The launches of a session that did not run, counted by why, and told once
// the shell has ended: the line each one printed is painted over by the next
// frame within moments, so the user learns of them only here.

#include <string>
#include <string_view>
#include <vector>

// Why a launch did not run, as both backends meet it.
enum class LaunchFailure {
    notFound,          // nowhere on PATH
    permissionDenied,  // found, not executable by this user
    cannotExecute,     // found, not a program this system runs
    commandScript,     // found first as a .bat or .cmd, refused (Windows)
    other,             // found, failed for another reason, named in `detail`
};

class LaunchFailures {
public:
    // `subject` is the utility's name (not found) or the file found;
    // `detail` the system's reason, for LaunchFailure::other.
    void note(LaunchFailure kind, std::string_view subject, std::string_view detail = {});

    // One line for each kind met, in the order first met, each ending in a
    // new line: what happened, how many commands were not run, and how to
    // mend it. Empty when every launch ran.
    std::string summary() const;

private:
    struct Kind {
        LaunchFailure kind;
        std::string subject;
        std::string detail;
        int count;
    };
    std::vector<Kind> kinds_;
};
