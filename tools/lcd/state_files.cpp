// The simulator's file access put together from the platform's steps, in
// the same order on every platform: the lock is taken before the first
// read, shared for a listing and exclusive for a change.

#include "state_file_steps.h"

#include <algorithm>
#include <thread>

using namespace stateFileSteps;

namespace {

bool isUsable(const FileOutcome& outcome)
{
    return outcome.problem == FileProblem::none || outcome.problem == FileProblem::missing;
}

// Ordinary turns at the lock take milliseconds; a holder that is stopped
// (Ctrl-Z, a debugger, a hung mount) would otherwise block every later run
// for ever. Only a wait longer than ordinary is told.
const std::chrono::milliseconds quietWait{500};

FileOutcome takeLock(const Place& place, LockKind kind, const LockWait& waiting, std::unique_ptr<Lock>& lock)
{
    const std::string lockPath = place.lockPath();
    std::unique_ptr<Lock> opened;
    if (FileOutcome outcome = openLock(place, kind, opened); outcome.problem != FileProblem::none)
        return outcome;
    if (!opened)
        return {};
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds pause{1};
    bool told = false;
    for (;;) {
        bool taken = false;
        if (FileOutcome outcome = opened->tryTake(taken); outcome.problem != FileProblem::none)
            return outcome;
        if (taken) {
            lock = std::move(opened);
            return {};
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= lockPatience)
            return {FileProblem::lockHeld, {}, {}, lockPath};
        if (!told && waited >= quietWait && waiting) {
            waiting(lockPath);
            told = true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
}

}  // namespace

namespace {

const std::string_view nameDigits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t randomLength = 6;
constexpr std::size_t checkLength = 4;

// FNV-1a over the name the temporary is for and its random letters.
std::uint64_t checkOf(std::string_view base, std::string_view random)
{
    std::uint64_t hash = 14695981039346656037u;
    for (std::string_view part : {base, std::string_view("/"), random})
        for (char c : part) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211u;
        }
    return hash;
}

void appendDigits(std::string& text, std::uint64_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        text += nameDigits[value % nameDigits.size()];
        value /= nameDigits.size();
    }
}

}  // namespace

std::string stateFileSteps::temporaryName(std::string_view base, std::uint64_t random, std::string_view tag)
{
    std::string letters;
    appendDigits(letters, random, randomLength);
    std::string name = std::string(base) + std::string(tag) + letters;
    appendDigits(name, checkOf(base, letters), checkLength);
    return name;
}

bool stateFileSteps::isTemporaryOf(std::string_view name, std::string_view base, std::string_view tag)
{
    if (name.size() != base.size() + tag.size() + randomLength + checkLength || !name.starts_with(base) ||
        name.substr(base.size(), tag.size()) != tag)
        return false;
    const std::string_view letters = name.substr(base.size() + tag.size(), randomLength);
    for (char c : letters)
        if (nameDigits.find(c) == std::string_view::npos)
            return false;
    std::string check;
    appendDigits(check, checkOf(base, letters), checkLength);
    return name.ends_with(check);
}

FileOutcome readStateFile(const std::string& path, const LockWait& waiting)
{
    if (endsInSeparator(path))
        return {FileProblem::directory, {}, {}};
    std::unique_ptr<Place> place;
    if (FileOutcome found = findPlace(path, false, place); found.problem != FileProblem::none)
        return found;
    // Nothing there yet: a listing shows the initial values.
    if (!place)
        return {FileProblem::missing, {}, {}};
    std::unique_ptr<Lock> lock;
    if (FileOutcome locked = takeLock(*place, LockKind::shared, waiting, lock); locked.problem != FileProblem::none)
        return locked;
    std::unique_ptr<Current> current;
    return readRegular(*place, ReadFor::listing, current);
}

FileOutcome updateStateFile(const std::string& path, const StateChange& change, const LockWait& waiting,
                            const OwnText& isOwnText)
{
    if (endsInSeparator(path))
        return {FileProblem::directory, {}, {}};
    std::unique_ptr<Place> place;
    if (FileOutcome found = findPlace(path, true, place); found.problem != FileProblem::none)
        return found;
    std::unique_ptr<Lock> lock;
    if (FileOutcome locked = takeLock(*place, LockKind::exclusive, waiting, lock); locked.problem != FileProblem::none)
        return locked;
    std::unique_ptr<Current> current;
    FileOutcome read = readRegular(*place, ReadFor::change, current);
    if (!isUsable(read))
        return read;
    std::optional<std::string> text = change(read.text);
    // Nothing to write leaves the file as it is: its inode, its links and
    // its times, even on a read-only mount.
    if (!text || (read.problem == FileProblem::none && *text == read.text))
        return {};
    if (isOwnText)
        removeStaleTemporaries(*place, isOwnText);
    FileOutcome replaced = replaceFile(*place, current.get(), *text);
    if (replaced.problem == FileProblem::none && lock)
        lock->keepFile();
    return replaced;
}
