#include "console/windows/utility_lookup.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// What Windows tries when PATHEXT is unset or names nothing.
const std::string_view usualExtensions = ".com;.exe;.bat;.cmd";

// Of the extensions, only these name a program CreateProcess starts; .bat
// and .cmd are cmd.exe's scripts, the others another host's.
const std::string_view programExtensions[] = {".com", ".exe"};

bool isProgram(std::string_view extension)
{
    std::string lowered(extension);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(programExtensions), std::end(programExtensions), lowered) !=
           std::end(programExtensions);
}

// PATHEXT's entries in its order, each as written; an entry with no dot
// in front is none Windows would try.
std::vector<std::string> extensions(std::string_view pathExtVariable)
{
    std::vector<std::string> result;
    for (std::string_view list : {pathExtVariable, usualExtensions}) {
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(';', start), list.size());
            const std::string_view entry = list.substr(start, end - start);
            if (entry.size() > 1 && entry.front() == '.')
                result.emplace_back(entry);
            start = end + 1;
        }
        if (!result.empty())
            break;
    }
    return result;
}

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

UtilityLookup findUtility(std::string_view name, std::string_view pathVariable, std::string_view pathExtVariable,
                          const std::function<bool(const std::string&)>& isFile)
{
    const std::vector<std::string> tried = extensions(pathExtVariable);
    for (const std::string& directory : directories(pathVariable)) {
        std::string stem = directory;
        if (stem.back() != '\\' && stem.back() != '/')
            stem += '\\';
        stem += name;
        for (const std::string& extension : tried) {
            std::string candidate = stem + extension;
            if (isFile(candidate))
                return {isProgram(extension) ? UtilityLookup::Outcome::program : UtilityLookup::Outcome::script,
                        std::move(candidate)};
        }
    }
    return {};
}
