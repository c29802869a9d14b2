#pragma once

// Interactive shells with job control, to run the built shell as a job:
// sh and bash without start-up files, line editing or mail checks.

#include "support/pty_session.h"
#include "support/shell_session.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

struct JobShell {
    const char* name;
    std::vector<std::string> argv;
};
const std::vector<JobShell>& jobShells();
// The prompt they show.
inline constexpr std::string_view jobShellPrompt = "jobs$ ";
// Starts `shell` and waits for its first prompt; null, with a test failure,
// if it never shows.
std::unique_ptr<PtySession> startJobShell(const JobShell& shell, PtyOptions options = trueColour());
// Waits until the shell has shown its prompt `count` times in all.
bool waitForPrompts(PtySession& shell, std::size_t count, std::string_view what);
// Types the built shell's name at `shell`'s prompt (with `suffix`, such as
// " &") and returns its pid once it runs; -1, with a test failure, if not.
pid_t runFromJobShell(PtySession& shell, std::string_view suffix = "");
// Asks `shell` for the last status ($?) and checks it is `code`.
void expectJobStatus(PtySession& shell, int code);
