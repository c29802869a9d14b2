#pragma once

// Files of a test's own: a folder made afresh for it and removed with all
// it holds, and the small chores of writing and reading back what a test
// puts there.

#include <string>
#include <string_view>

#include <sys/types.h>

class ScratchDirectory {
public:
    // `prefix` starts the folder's name, so that one left behind by a run
    // that was killed says which tests made it. The folder is its maker's
    // alone unless `mode` says otherwise (0755 lets a program that runs as
    // another user reach what it holds).
    explicit ScratchDirectory(std::string_view prefix = "lcdshell-test", mode_t mode = 0700);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Empty, after a test failure, when the folder could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Makes `path` hold exactly `text`.
void writeFile(const std::string& path, std::string_view text);

// Writes an executable /bin/sh script with `body` after its first line.
void writeScript(const std::string& path, std::string_view body);
