#include "console/windows/utility_lookup.h"

#include <vector>

namespace {

struct Extension {
    std::string_view text;
    UtilityLookup::Outcome outcome;
};

// Windows' own order of trying them (PATHEXT's default).
const Extension extensions[] = {
    {".com", UtilityLookup::Outcome::program},
    {".exe", UtilityLookup::Outcome::program},
    {".bat", UtilityLookup::Outcome::script},
    {".cmd", UtilityLookup::Outcome::script},
};

std::vector<std::string> directories(std::string_view pathVariable)
{
    std::vector<std::string> result;
    std::string entry;
    bool quoted = false;
    auto finish = [&] {
        if (!entry.empty())
            result.push_back(entry);
        entry.clear();
    };
    for (char c : pathVariable) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            finish();
        else
            entry += c;
    }
    finish();
    return result;
}

}  // namespace

UtilityLookup findUtility(std::string_view name, std::string_view pathVariable,
                          const std::function<bool(const std::string&)>& isFile)
{
    for (const std::string& directory : directories(pathVariable)) {
        std::string stem = directory;
        if (stem.back() != '\\' && stem.back() != '/')
            stem += '\\';
        stem += name;
        for (const Extension& extension : extensions) {
            std::string candidate = stem + std::string(extension.text);
            if (isFile(candidate))
                return {extension.outcome, std::move(candidate)};
        }
    }
    return {};
}
