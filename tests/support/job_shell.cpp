/*
 * Drives an interactive shell through a PtySession by typing lines at it and watching for its
 * prompt. startJobShell sets a known prompt and waits for the first one; the other helpers type or
 * count from there, so they need the session it returns.
 */
#include "support/job_shell.h"

#include "support/processes.h"
#include "support/screen_waits.h"

#include <gtest/gtest.h>

#include <optional>

const std::vector<JobShell>& jobShells()
{
    static const std::vector<JobShell> shells = {
        {"sh", {"sh", "-i"}},
        {"bash", {"bash", "--norc", "--noprofile", "--noediting", "-i"}},
    };
    return shells;
}

std::unique_ptr<PtySession> startJobShell(const JobShell& shell, PtyOptions options)
{
    options.environment["PS1"] = std::string(jobShellPrompt);
    // An interactive POSIX sh reads the file that ENV names, and that file could change the prompt
    // the waits rely on.
    options.environment["ENV"] = std::nullopt;
    options.environment["MAILCHECK"] = std::nullopt;
    auto session = std::make_unique<PtySession>(shell.argv, std::move(options));
    if (!waitForPrompts(*session, 1, "the shell's prompt"))
        return nullptr;
    return session;
}

bool waitForPrompts(PtySession& shell, std::size_t count, std::string_view what)
{
    // Counted in the transcript and not on the screen, so a prompt that has been scrolled away or
    // cleared still counts.
    return shell.waitFor([&](const VtermScreen&) { return countOf(shell.transcript(), jobShellPrompt) >= count; },
                         what);
}

pid_t runFromJobShell(PtySession& shell, std::string_view suffix)
{
    shell.write(std::string(LCDSHELL_PATH) + std::string(suffix) + "\r");
    pid_t program = -1;
    waitUntil(
        [&] {
            // The name matters because a freshly forked child still carries the shell's name until
            // it executes the program.
            for (const ProcessEntry& child : childrenOf(shell.pid()))
                if (child.name == "lcdshell")
                    program = child.pid;
            return program > 0;
        },
        "the shell started from the job shell");
    return program;
}

void expectJobStatus(PtySession& shell, int code)
{
    const std::string expected = "status=" + std::to_string(code);
    // The echoed command line shows "status=$?", which does not contain the expected "status=0",
    // so only the shell's answer can match.
    shell.write("echo \"status=$?\"\r");
    EXPECT_TRUE(
        shell.waitFor([&](const VtermScreen& shown) { return showsText(shown, expected); }, "the job's exit status"));
}
