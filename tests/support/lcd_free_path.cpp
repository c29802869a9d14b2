#include "support/lcd_free_path.h"

#include "support/scratch_directory.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> entriesOf(const std::string& path)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        entries.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return entries;
        start = end + 1;
    }
}

// Any kind of entry counts, a dangling link too: what the shell would stop
// at is the test's business, not the machine's.
bool holds(const std::string& entry, const std::string& name)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(fs::path(entry.empty() ? "." : entry) / name, error));
}

}  // namespace

std::string pathHiding(const std::string& path, const std::string& name, const std::string& shadowRoot)
{
    std::vector<std::string> kept;
    int made = 0;
    for (const std::string& entry : entriesOf(path)) {
        if (!holds(entry, name)) {
            kept.push_back(entry);
            continue;
        }
        // Without a place for the links the directory is left out whole.
        if (shadowRoot.empty())
            continue;
        std::error_code error;
        const fs::path directory = fs::absolute(entry.empty() ? "." : entry, error);
        fs::path shadow;
        do
            shadow = fs::path(shadowRoot) / std::to_string(made++);
        while (fs::exists(shadow, error));
        if (!fs::create_directory(shadow, error))
            continue;
        for (const fs::directory_entry& item :
             fs::directory_iterator(directory, fs::directory_options::skip_permission_denied, error))
            if (item.path().filename() != name)
                fs::create_symlink(item.path(), shadow / item.path().filename(), error);
        kept.push_back(shadow.string());
    }
    std::string result;
    for (std::size_t n = 0; n < kept.size(); ++n)
        result += (n > 0 ? ":" : "") + kept[n];
    return result;
}

std::string lcdFreePath()
{
    // The links, made when first needed and kept for the program's life:
    // removed at its end (not in a forked child, which leaves through
    // _exit).
    static std::optional<ScratchDirectory> root;
    // Worked out again only when a test changes PATH.
    static std::string from;
    static std::string result;
    static bool known = false;
    const char* current = std::getenv("PATH");
    const std::string path = current != nullptr ? current : "/usr/bin:/bin";
    if (known && path == from)
        return result;
    bool any = false;
    for (const std::string& entry : entriesOf(path))
        any = any || holds(entry, "lcd");
    from = path;
    if (any && !root)
        root.emplace("lcdshell-path");
    result = any ? pathHiding(path, "lcd", root->path()) : path;
    known = true;
    return result;
}
