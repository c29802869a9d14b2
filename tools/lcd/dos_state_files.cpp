// The simulator's files on DOS. DOS runs one program at a time, so there
// is nothing to lock against; what it lacks is a rename that replaces a
// file. A change is written whole to a file of the state's own name with
// the extension $LC, put on the disk, and only then does it take the
// state's place: the old file is removed and the new one renamed. A power
// cut before the removal leaves the old settings, one after it the new
// ones in the $LC file, which lcd then reads in the state's place and puts
// there at the next change. A $LC file that is not lcd's text is the
// user's: it is left alone, and the change refused. Files are DOS text,
// with CR LF line ends.

#include "state_files.h"

#include "common/dos/dos_files.h"

#include <cstdint>

namespace {

bool endsInSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '\\' || path.back() == '/' || path.back() == ':');
}

// NAME.EXT's stand-in while a change is under way, NAME.$LC (NAME.$L2 for
// a state whose own extension is $LC).
std::string temporaryOf(const std::string& path)
{
    const std::size_t nameStart = path.find_last_of("\\/:") + 1;
    const std::size_t dot = path.find('.', nameStart);
    const std::string base = dot == std::string::npos ? path : path.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    return base + (extension == "$LC" || extension == "$lc" ? ".$L2" : ".$LC");
}

std::string withCarriageReturns(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::string withoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

FileOutcome dosFailure(int error, const std::string& subject = {})
{
    FileOutcome outcome{FileProblem::system, dosFiles::errorText(error), {}};
    outcome.subject = subject;
    return outcome;
}

// Reads the regular file at `path`; a folder, a device (DOS's devices
// answer to their names in every folder, whatever the extension) or a file
// too large is reported without being read.
FileOutcome readRegular(const std::string& path)
{
    int handle = -1;
    if (const int error = dosFiles::open(path, dosFiles::Access::read, handle); error != 0) {
        std::uint16_t attributes = 0;
        if (dosFiles::attributes(path, attributes) == 0 && (attributes & dosFiles::directory) != 0)
            return {FileProblem::directory, {}, {}};
        if (error == dosFiles::fileNotFound || error == dosFiles::pathNotFound)
            return {FileProblem::missing, {}, {}};
        return {FileProblem::unreadable, dosFiles::errorText(error), {}};
    }
    bool device = false;
    dosFiles::isDevice(handle, device);
    std::uint32_t size = 0;
    FileOutcome outcome;
    if (device)
        outcome = {FileProblem::characterDevice, {}, {}};
    else if (dosFiles::seekEnd(handle, size) != 0 || dosFiles::rewind(handle) != 0)
        outcome = {FileProblem::unreadable, "cannot seek", {}};
    else if (size > maxStateFileSize)
        outcome = {FileProblem::tooLarge, {}, {}};
    else {
        outcome.text.resize(size);
        std::uint16_t got = 0;
        if (const int error = dosFiles::read(handle, outcome.text.data(), static_cast<std::uint16_t>(size), got);
            error != 0 || got != size)
            outcome = {FileProblem::unreadable, error != 0 ? dosFiles::errorText(error) : "cut short", {}};
    }
    dosFiles::close(handle);
    return outcome;
}

// The state, or the new settings a change left in the $LC file when the
// power went before it took the state's place.
FileOutcome readCurrent(const std::string& path)
{
    FileOutcome read = readRegular(path);
    if (read.problem != FileProblem::missing)
        return read;
    FileOutcome left = readRegular(temporaryOf(path));
    return left.problem == FileProblem::none ? left : read;
}

FileOutcome makeParents(const std::string& path)
{
    // From after the drive and the root: C:\A\B\STATE makes C:\A and C:\A\B.
    std::size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    if (at < path.size() && (path[at] == '\\' || path[at] == '/'))
        ++at;
    for (std::size_t end = path.find_first_of("\\/", at); end != std::string::npos;
         end = path.find_first_of("\\/", end + 1)) {
        const std::string folder = path.substr(0, end);
        std::uint16_t attributes = 0;
        const int error = dosFiles::attributes(folder, attributes);
        if (error == 0 && (attributes & dosFiles::directory) != 0)
            continue;
        if (error == 0)
            return {FileProblem::cannotMakeFolder, "a file of that name is there", {}, folder};
        if (const int made = dosFiles::makeDirectory(folder); made != 0)
            return {FileProblem::cannotMakeFolder, dosFiles::errorText(made), {}, folder};
    }
    return {};
}

// Writes `text` whole to `path`, or leaves no file there.
FileOutcome writeWhole(const std::string& path, const std::string& text)
{
    int handle = -1;
    if (const int error = dosFiles::create(path, handle); error != 0)
        return dosFailure(error);
    std::uint16_t written = 0;
    const int error = dosFiles::write(handle, text.data(), static_cast<std::uint16_t>(text.size()), written);
    const bool whole = error == 0 && written == text.size();
    const int committed = whole ? dosFiles::commit(handle) : 0;
    dosFiles::close(handle);
    if (whole && committed == 0)
        return {};
    dosFiles::remove(path);
    // DOS writes what fits and says how much: the rest found no room.
    return error != 0 ? dosFailure(error) : committed != 0 ? dosFailure(committed) : dosFailure(39);
}

}  // namespace

FileOutcome readStateFile(const std::string& path, const LockWait&)
{
    if (endsInSeparator(path))
        return {FileProblem::directory, {}, {}};
    return readCurrent(path);
}

FileOutcome updateStateFile(const std::string& path, const StateChange& change, const LockWait&,
                            const OwnText& isOwnText)
{
    if (endsInSeparator(path))
        return {FileProblem::directory, {}, {}};
    if (FileOutcome made = makeParents(path); made.problem != FileProblem::none)
        return made;
    const FileOutcome state = readRegular(path);
    if (state.problem != FileProblem::none && state.problem != FileProblem::missing)
        return state;
    const FileOutcome current = readCurrent(path);
    if (current.problem != FileProblem::none && current.problem != FileProblem::missing)
        return current;
    const std::optional<std::string> changed = change(current.text);
    if (!changed)
        return {};
    const std::string text = withCarriageReturns(*changed);
    if (state.problem == FileProblem::none && text == state.text)
        return {};

    const bool stateThere = state.problem == FileProblem::none;
    std::uint16_t attributes = 0;
    if (stateThere && dosFiles::attributes(path, attributes) == 0 && (attributes & dosFiles::readOnly) != 0)
        return {FileProblem::system, "the file is read-only", {}};
    // Room for the new file beside the old one; DOS would write what fits.
    std::uint32_t free = 0;
    if (dosFiles::freeSpace(path, free) == 0 && free < text.size())
        return dosFailure(39);

    // A $LC file there is a change of lcd's own cut short, or the new
    // settings a power cut left; anything else is the user's, and stays.
    const std::string temporary = temporaryOf(path);
    if (const FileOutcome left = readRegular(temporary); left.problem != FileProblem::missing) {
        if (left.problem != FileProblem::none || !isOwnText || !isOwnText(withoutCarriageReturns(left.text)))
            return {FileProblem::system,
                    "the file " + temporary + ", which lcd writes the new settings to, is not lcd's",
                    {}};
    }
    if (FileOutcome written = writeWhole(temporary, text); written.problem != FileProblem::none)
        return written;
    dosFiles::flushBuffers();
    if (stateThere) {
        if (const int error = dosFiles::remove(path); error != 0) {
            dosFiles::remove(temporary);
            return dosFailure(error);
        }
    }
    const int renamed = dosFiles::rename(temporary, path);
    dosFiles::flushBuffers();
    // The new settings stay in the $LC file, where the next run finds them.
    return renamed == 0 ? FileOutcome{} : dosFailure(renamed);
}

FileOutcome appendLogLine(const std::string& path, std::string_view line, const std::string& statePath)
{
    if (endsInSeparator(path))
        return {FileProblem::directory, {}, {}};
    std::string log;
    std::string state;
    std::string temporary;
    dosFiles::canonical(path, log);
    dosFiles::canonical(statePath, state);
    dosFiles::canonical(temporaryOf(statePath), temporary);
    if (!statePath.empty() && (log == state || log == temporary))
        return {FileProblem::stateFile, {}, {}};
    std::uint16_t attributes = 0;
    const int lookedUp = dosFiles::attributes(path, attributes);
    if (lookedUp == 0 && (attributes & dosFiles::directory) != 0)
        return {FileProblem::directory, {}, {}};
    int handle = -1;
    int error = dosFiles::open(path, dosFiles::Access::write, handle);
    if (error == dosFiles::fileNotFound)
        error = dosFiles::create(path, handle);
    if (error != 0)
        return dosFailure(error);
    bool device = false;
    dosFiles::isDevice(handle, device);
    std::uint32_t size = 0;
    FileOutcome outcome;
    if (device) {
        outcome = {FileProblem::characterDevice, {}, {}};
    } else if (const int sought = dosFiles::seekEnd(handle, size); sought != 0) {
        outcome = dosFailure(sought);
    } else {
        const std::string text = withCarriageReturns(line);
        std::uint16_t written = 0;
        const int wrote = dosFiles::write(handle, text.data(), static_cast<std::uint16_t>(text.size()), written);
        if (wrote != 0 || written != text.size())
            outcome = dosFailure(wrote != 0 ? wrote : 39);
    }
    dosFiles::close(handle);
    return outcome;
}
