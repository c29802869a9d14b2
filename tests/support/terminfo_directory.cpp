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

// The system's entry, read without TERMINFO or ~/.terminfo, which a test
// may have pointed elsewhere.
std::unique_ptr<unibi_term, EntryDeleter> systemEntry(const std::string& name)
{
    static const char hexDigits[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(name[0]);
    for (const char* directory : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        for (const std::string& letter : {std::string(1, name[0]), std::string{hexDigits[first >> 4], hexDigits[first & 15]}}) {
            const std::string file = std::string(directory) + '/' + letter + '/' + name;
            if (unibi_term* entry = unibi_from_file(file.c_str()))
                return std::unique_ptr<unibi_term, EntryDeleter>(entry);
        }
    }
    return nullptr;
}

}  // namespace

std::string TerminfoDirectory::placeOf(const std::string& name) const
{
    const std::string folder = path() + '/' + name.substr(0, 1);
    mkdir(folder.c_str(), 0755);
    return folder + '/' + name;
}

bool TerminfoDirectory::addEntry(const std::string& name, const std::string& base,
                                 const std::map<std::string, std::optional<std::string>>& strings, bool keepName)
{
    const auto entry = systemEntry(base);
    EXPECT_TRUE(entry) << "no terminfo entry for " << base;
    if (!entry)
        return false;
    if (!keepName) {
        unibi_set_name(entry.get(), name.c_str());
        const char* noAliases[] = {nullptr};
        unibi_set_aliases(entry.get(), noAliases);
    }
    for (const auto& [capability, value] : strings) {
        bool found = false;
        for (int i = unibi_string_begin_ + 1; i < unibi_string_end_; ++i) {
            const auto id = static_cast<unibi_string>(i);
            if (capability == unibi_short_name_str(id)) {
                unibi_set_str(entry.get(), id, value ? value->c_str() : nullptr);
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no terminfo string " << capability;
    }
    std::vector<char> bytes(unibi_dump(entry.get(), nullptr, 0));
    const std::size_t size = unibi_dump(entry.get(), bytes.data(), bytes.size());
    EXPECT_EQ(size, bytes.size()) << "cannot write the entry " << name;
    addFile(name, std::string_view(bytes.data(), bytes.size()));
    return size == bytes.size();
}

bool TerminfoDirectory::addAlias(const std::string& name, const std::string& base)
{
    return addEntry(name, base, {}, true);
}

void TerminfoDirectory::addFile(const std::string& name, std::string_view bytes)
{
    std::ofstream file(placeOf(name), std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TerminfoDirectory::addFifo(const std::string& name)
{
    EXPECT_EQ(mkfifo(placeOf(name).c_str(), 0644), 0);
}

void TerminfoDirectory::addLink(const std::string& name, const std::string& target)
{
    EXPECT_EQ(symlink(target.c_str(), placeOf(name).c_str()), 0);
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name)
{
    if (const char* was = std::getenv(name)) {
        had_ = true;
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
