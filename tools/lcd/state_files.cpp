// The simulator's file access put together from the platform's steps, in
// the same order on every platform.

#include "state_file_steps.h"

using namespace stateFileSteps;

namespace {

bool isUsable(const FileOutcome& outcome)
{
    return outcome.problem == FileProblem::none || outcome.problem == FileProblem::missing;
}

}  // namespace

bool stateFileSteps::isTemporaryOf(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + temporaryTag.size() + temporaryRandomLength || !name.starts_with(base) ||
        name.substr(base.size(), temporaryTag.size()) != temporaryTag)
        return false;
    for (char c : name.substr(base.size() + temporaryTag.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

FileOutcome readStateFile(const std::string& path)
{
    return readRegular(path);
}

FileOutcome updateStateFile(const std::string& path, const StateChange& change)
{
    if (endsInSeparator(path))
        return {FileProblem::directory, {}, {}};
    if (FileOutcome made = makeParents(path); made.problem != FileProblem::none)
        return made;
    std::string target;
    if (FileOutcome followed = followLinks(path, target); followed.problem != FileProblem::none)
        return followed;
    // A file that is refused before the lock is taken gets no lock file
    // beside it either; the lock then guards the read that counts.
    FileOutcome current = readRegular(target);
    if (!isUsable(current))
        return current;
    if (!change(current.text))
        return {};
    std::unique_ptr<Lock> lock;
    if (FileOutcome locked = takeLock(target + ".lock", lock); locked.problem != FileProblem::none)
        return locked;
    current = readRegular(target);
    if (!isUsable(current))
        return current;
    std::optional<std::string> text = change(current.text);
    if (!text)
        return {};
    removeStaleTemporaries(target);
    return replaceFile(target, *text);
}
