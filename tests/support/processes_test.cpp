/*
 * Checks the /proc readers on the test's own process and on forked children driven by signals. The
 * children loop without end, so each lives until it is killed, and a signal takes effect only some
 * time after it is sent: the tests wait for each change with waitUntil before they check what
 * follows from it.
 */
#include "support/processes.h"

#include "support/pty_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A name with what a careless reader of /proc/PID/stat trips over.
const char awkwardName[] = "a) b (c";

// A forked child, killed and reaped at the end of the test whatever failed.
struct ForkedChild {
    // The fork happens as the object is made, so both processes go on from here with their own
    // copy; in the child pid is 0.
    pid_t pid = fork();
    ~ForkedChild()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(Processes, AChildIsSeenWithItsNameStateAndParentUntilReaped)
{
    ForkedChild forked;
    const pid_t child = forked.pid;
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, awkwardName);
        for (;;)
            pause();
    }
    EXPECT_TRUE(waitUntil([&] { return processEntry(child) && processEntry(child)->name == awkwardName; },
                          "the child's new name"));
    const std::optional<ProcessEntry> entry = processEntry(child);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pid, child);
    EXPECT_EQ(entry->state, 'S');
    EXPECT_EQ(entry->parent, getpid());
    EXPECT_EQ(entry->group, getpgrp());
    const std::vector<ProcessEntry> children = childrenOf(getpid());
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [&](const ProcessEntry& process) {
        return process.pid == child;
    })) << describe(children);

    kill(child, SIGSTOP);
    EXPECT_TRUE(waitUntil([&] { return processState(child) == 'T'; }, "the child stopped"));
    EXPECT_FALSE(hasEnded(child));
    kill(child, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return hasEnded(child); }, "the child ended"));
    // Ended but not yet waited for, the child stays a zombie: only this process, its parent, can
    // reap it.
    EXPECT_EQ(processState(child), 'Z');
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // Once reaped, the pid may be given to another process; -1 keeps the destructor from killing
    // that one.
    forked.pid = -1;
    EXPECT_EQ(processState(child), '?');
    EXPECT_FALSE(processEntry(child));
}

TEST(Processes, CountsTheTimeAProgramRunsAndItsStatusNumbers)
{
    EXPECT_EQ(statusNumber(getpid(), "Pid"), getpid());
    EXPECT_EQ(statusNumber(getpid(), "PPid"), getppid());
    EXPECT_EQ(statusNumber(getpid(), "NoSuchLine"), -1);

    const auto start = std::chrono::steady_clock::now();
    ForkedChild forked;
    const pid_t child = forked.pid;
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The volatile accesses keep the compiler from dropping a loop that has no other effect.
        volatile unsigned spin = 0;
        for (;;)
            spin = spin + 1;
    }
    EXPECT_TRUE(waitUntil([&] { return cpuTimeOf(child) >= std::chrono::milliseconds(50); }, "50 ms of CPU time"));
    const std::chrono::milliseconds used = cpuTimeOf(child);
    // Taken after `used`, with `start` taken before the fork, so the span covers all the time the
    // child can have used.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    forked.pid = -1;
    // One program cannot use more time than has passed, give or take a tick.
    EXPECT_LE(used, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) + std::chrono::milliseconds(20));
    EXPECT_EQ(cpuTimeOf(child), std::chrono::milliseconds(0));
}

}  // namespace
