/*
 * Builds terminfo databases for tests. An entry starts as a system one read through unibilium, has
 * its names and strings changed in memory, and is dumped to a file in the folder of its first
 * letter. Other methods put raw bytes, a pipe or a link in the same place, and ScopedVariable
 * changes an environment variable for as long as it lives.
 */
#include "support/terminfo_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <unibilium.h>
}

namespace {

struct EntryDeleter {
    void operator()(unibi_term* entry) const { unibi_destroy(entry); }
};

// The entry `name` in the first of `directories` that has it.
std::unique_ptr<unibi_term, EntryDeleter> entryIn(const std::vector<std::string>& directories, const std::string& name)
{
    static const char hexDigits[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(name[0]);
    for (const std::string& directory : directories) {
        // A database files entries under the first letter or, as on case-insensitive file systems,
        // under its two hex digits: xterm is looked for in x and then in 78, as 'x' is 0x78.
        for (const std::string& letter :
             {std::string(1, name[0]), std::string{hexDigits[first >> 4], hexDigits[first & 15]}}) {
            const std::string file = directory + '/' + letter + '/' + name;
            if (unibi_term* entry = unibi_from_file(file.c_str()))
                return std::unique_ptr<unibi_term, EntryDeleter>(entry);
        }
    }
    return nullptr;
}

// The system's entry, read without TERMINFO or ~/.terminfo, which a test
// may have pointed elsewhere.
std::unique_ptr<unibi_term, EntryDeleter> systemEntry(const std::string& name)
{
    return entryIn({"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}, name);
}

}  // namespace

std::string missingEntryNote(const std::string& name)
{
    // A test's own database, where TERMINFO names one, counts as found.
    const char* own = std::getenv("TERMINFO");
    if (systemEntry(name) || (own != nullptr && entryIn({own}, name)))
        return {};
    // Debian's ncurses-base, on every system, has these; ncurses-term the
    // others the tests use.
    static const std::string baseEntries =
        " ansi cons25 cygwin dumb Eterm Eterm-color hurd linux mach mach-bold mach-color mach-gnu "
        "mach-gnu-color pcansi rxvt rxvt-basic rxvt-m rxvt-unicode rxvt-unicode-256color screen "
        "screen-256color screen-256color-bce screen-bce screen-s screen-w screen.xterm-256color sun tmux "
        "tmux-256color vt100 vt102 vt220 vt52 wsvt25 wsvt25m xterm xterm-256color xterm-color xterm-debian "
        "xterm-mono xterm-r5 xterm-r6 xterm-vt220 xterm-xfree86 ";
    // The list begins and ends with a space and the name is searched for with one on each side, so
    // only whole names match: "xterm-r" is not found through xterm-r5.
    return "no terminfo entry for " + name + " on this system: install " +
           (baseEntries.find(" " + name + " ") != std::string::npos ? "ncurses-base" : "ncurses-term") +
           " (Debian), which has it";
}

std::string TerminfoDirectory::placeOf(const std::string& name) const
{
    const std::string folder = path() + '/' + name.substr(0, 1);
    // Fails without harm when an earlier entry with the same first letter already made the folder.
    mkdir(folder.c_str(), 0755);
    return folder + '/' + name;
}

bool TerminfoDirectory::addEntry(const std::string& name, const std::string& base,
                                 const std::map<std::string, std::optional<std::string>>& strings,
                                 const std::string& names)
{
    const std::string own = names.empty() ? name : names;
    return add(name, base, strings, &own);
}

bool TerminfoDirectory::addAlias(const std::string& name, const std::string& base)
{
    // Null names leave the base entry's own names inside the file, so only the file name is new.
    return add(name, base, {}, nullptr);
}

bool TerminfoDirectory::add(const std::string& name, const std::string& base,
                            const std::map<std::string, std::optional<std::string>>& strings, const std::string* names)
{
    const auto entry = systemEntry(base);
    EXPECT_TRUE(entry) << missingEntryNote(base);
    if (!entry)
        return false;
    // unibilium keeps the last name, the description, as the name and the
    // ones before it as aliases, and keeps only pointers to them: they live
    // here until the entry is written.
    std::vector<std::string> parts;
    std::vector<const char*> aliases;
    if (names != nullptr) {
        std::size_t from = 0;
        for (std::size_t bar; (bar = names->find('|', from)) != std::string::npos; from = bar + 1)
            parts.push_back(names->substr(from, bar - from));
        parts.push_back(names->substr(from));
        // Pointers are taken only once parts is complete, as its growth could move the strings.
        // For "a|b|some text" the aliases are a and b, ended by a null, and the name is "some
        // text".
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            aliases.push_back(parts[i].c_str());
        aliases.push_back(nullptr);
        unibi_set_name(entry.get(), parts.back().c_str());
        unibi_set_aliases(entry.get(), aliases.data());
    }
    for (const auto& [capability, value] : strings) {
        bool found = false;
        // The enum's first and last values are markers, not capabilities, so the loop runs
        // strictly between them.
        for (int i = unibi_string_begin_ + 1; i < unibi_string_end_; ++i) {
            const auto id = static_cast<unibi_string>(i);
            if (capability == unibi_short_name_str(id)) {
                unibi_set_str(entry.get(), id, value ? value->c_str() : nullptr);
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no terminfo string " << capability;
    }
    // The first dump, given no buffer, only returns the size needed; the second fills the bytes.
    std::vector<char> bytes(unibi_dump(entry.get(), nullptr, 0));
    const std::size_t size = unibi_dump(entry.get(), bytes.data(), bytes.size());
    EXPECT_EQ(size, bytes.size()) << "cannot write the entry " << name;
    addFile(name, std::string_view(bytes.data(), bytes.size()));
    return size == bytes.size();
}

void TerminfoDirectory::addFile(const std::string& name, std::string_view bytes)
{
    std::ofstream file(placeOf(name), std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TerminfoDirectory::addFifo(const std::string& name)
{
    // Opening the pipe to read blocks until something opens it to write, unless the reader asks
    // for non-blocking mode.
    EXPECT_EQ(mkfifo(placeOf(name).c_str(), 0644), 0);
}

void TerminfoDirectory::addLink(const std::string& name, const std::string& target)
{
    // The target is stored as given, so a relative one is resolved from the letter's folder, not
    // from path().
    EXPECT_EQ(symlink(target.c_str(), placeOf(name).c_str()), 0);
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name)
{
    if (const char* was = std::getenv(name)) {
        had_ = true;
        // Copied, because the setenv or unsetenv below may invalidate what getenv returned. had_
        // tells a variable that was empty from one that was not set.
        previous_ = was;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedVariable::~ScopedVariable()
{
    if (had_)
        setenv(name_.c_str(), previous_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}
