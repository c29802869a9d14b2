#pragma once

// A terminfo database of a test's own, for TERMINFO to name: real entries
// with a few strings changed, and files in an entry's place that are no
// entry at all (a FIFO, a link to a device, a file of any size).

#include "support/scratch_directory.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

class TerminfoDirectory {
public:
    // Empty, after a test failure, when the folder could not be made.
    const std::string& path() const { return folder_.path(); }
    // Where the entry `name` is looked for, its folder made.
    std::string placeOf(const std::string& name) const;

    // `base`'s entry from the system's database in the file `name`, with
    // each string of `strings` (by its terminfo name: "acsc", "rmcup") set to
    // its value, or taken out where the value is nullopt. The entry's names
    // are `names` as an entry's source line gives them ("xterm-kitty|KovIdTTY":
    // the first name, then others, the last the description), else `name`
    // alone. False, with a test failure, if it cannot be made.
    bool addEntry(const std::string& name, const std::string& base,
                  const std::map<std::string, std::optional<std::string>>& strings = {}, const std::string& names = {});
    // `base`'s entry as it is, under its own names, in the file `name`: what
    // TERM names where it is some other name for the same terminal.
    bool addAlias(const std::string& name, const std::string& base);
    void addFile(const std::string& name, std::string_view bytes);
    void addFifo(const std::string& name);
    void addLink(const std::string& name, const std::string& target);

private:
    bool add(const std::string& name, const std::string& base,
             const std::map<std::string, std::optional<std::string>>& strings, const std::string* names);

    ScratchDirectory folder_{"lcdshell-terminfo"};
};

// Empty where the system's terminfo database has the entry `name`; else a
// line naming the Debian package that has it, for a test's failure.
std::string missingEntryNote(const std::string& name);

// Sets an environment variable for as long as it lives, then puts back what
// was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string previous_;
};
