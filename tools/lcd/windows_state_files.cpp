// The state and log files on Windows: a file's type is checked on the handle
// (only a disk file is read or written, never a console, NUL or a pipe); the
// lock is opened without following a link; a change holds the file it read
// open, so that nobody moves it away, writes a new file through to the disk,
// moves the old one aside and the new one into its name, both through their
// own handles, and then deletes the old one.

#include "state_file_steps.h"
#include "windows_errors.h"
#include "windows_paths.h"
#include "windows_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (isOpen())
            CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle)
    {
        if (isOpen())
            CloseHandle(handle_);
        handle_ = handle;
    }

    // Closes now so that a failing close can be reported.
    bool close()
    {
        const BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

private:
    HANDLE handle_;
};

FileOutcome failure(FileProblem problem, std::string reason = {})
{
    return {problem, std::move(reason), {}};
}

FileOutcome systemFailure(DWORD error = GetLastError())
{
    return failure(FileProblem::system, errorText(error));
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("\\/");
}

std::string parentOf(const std::string& path)
{
    const std::size_t at = lastSeparator(path);
    return at == std::string::npos ? "." : path.substr(0, at);
}

std::string nameOf(const std::string& path)
{
    const std::size_t at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// What keeps an open file from being used, or none for a disk file: NUL
// and CON are character devices, and a named pipe is a pipe.
FileProblem typeProblem(HANDLE file)
{
    switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_CHAR:
        return FileProblem::characterDevice;
    case FILE_TYPE_PIPE:
        return FileProblem::fifo;
    default:
        return FileProblem::otherType;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileProblem::directory;
    return FileProblem::none;
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Which file a handle has open, whatever name it was opened by.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;

    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information))
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

// The file `path` names now, itself when it is a link; nothing when the
// name is free.
std::optional<FileIdentity> identityAt(const std::wstring& path)
{
    FileHandle file(CreateFileW(path.c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file.isOpen() ? identityOf(file.get()) : std::nullopt;
}

// The state file as it was read: which file it was, the attributes a
// replacement takes over and, for a change, the file itself, open until
// the change is done.
struct StateRead : stateFileSteps::Current {
    StateRead(HANDLE handle, FileIdentity read, DWORD kept, bool readOnly, DWORD holdError)
        : file(handle), identity(read), attributes(kept), isReadOnly(readOnly), notHeld(holdError)
    {
    }
    FileHandle file;
    FileIdentity identity;
    DWORD attributes;
    bool isReadOnly;
    // Why the file could not be held for a change; ERROR_SUCCESS when it is.
    DWORD notHeld;
};

// Letters for the temporary's name that no other writer is using: the
// process id, the time and a count.
std::uint64_t randomNumber(unsigned attempt)
{
    return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
           (static_cast<std::uint64_t>(attempt) * 2654435761u);
}

bool writeAll(HANDLE file, std::string_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

// What a new state file takes over from the one it replaces.
constexpr DWORD keptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A change opens the state file to rename it later (DELETE) and shares it
// only for reading: nobody else can then move, replace, delete or write it
// until lcd lets go. A program that already has it open in a way that
// forbids this (a virus scanner, an indexer) holds it only for a moment,
// so the open is tried again for a while.
constexpr ULONGLONG busyWaitMilliseconds = 3000;

HANDLE openToHold(const std::wstring& path, DWORD& error)
{
    const ULONGLONG start = GetTickCount64();
    DWORD pause = 1;
    for (;;) {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
        if (error != ERROR_SHARING_VIOLATION || GetTickCount64() - start >= busyWaitMilliseconds)
            return file;
        Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 50);
    }
}

bool isTaken(DWORD error)
{
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// Gives the file that `file` has open the name `to`, a full path, never
// over another file: through the handle, so it is certainly that file,
// whatever its old name names by now. The handle needs DELETE access.
bool renameOpenFile(HANDLE file, const std::wstring& to)
{
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + (to.size() + 1) * sizeof(wchar_t);
    std::vector<FILE_RENAME_INFO> buffer(size / sizeof(FILE_RENAME_INFO) + 1);
    FILE_RENAME_INFO& info = buffer.front();
    info.ReplaceIfExists = FALSE;
    info.RootDirectory = nullptr;
    info.FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(info.FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(file, FileRenameInfo, &info, static_cast<DWORD>(size)) != FALSE;
}

// The file goes once its last handle is closed.
void deleteOpenFile(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Where the state file is: on Windows, the path of the file a link leads
// to.
class WindowsPlace : public stateFileSteps::Place {
public:
    explicit WindowsPlace(std::string path) : target(std::move(path)) {}
    std::string lockPath() const override { return target + ".lock"; }

    std::string target;
};

const std::string& targetOf(const stateFileSteps::Place& place)
{
    return static_cast<const WindowsPlace&>(place).target;
}

// LockFileEx's lock lasts as long as the handle is open. A lock file this
// run made is removed when it lets go, unless the change was written, so
// a refused file or a change that wrote nothing leaves nothing beside it;
// it is removed only while nobody else has it open, through a handle that
// shares nothing, so no other run can be waiting on the file that goes.
class HandleLock : public stateFileSteps::Lock {
public:
    HandleLock(HANDLE handle, stateFileSteps::LockKind lockKind, std::wstring lockPath, bool created)
        : file(handle), kind(lockKind), path(std::move(lockPath)), made(created)
    {
        if (made && file.isOpen())
            identity = identityOf(file.get());
    }
    ~HandleLock() override
    {
        if (!made || kept || !identity || !file.isOpen())
            return;
        file.close();
        FileHandle alone(
            CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!alone.isOpen() || identityOf(alone.get()) != identity)
            return;
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(alone.get(), FileDispositionInfo, &disposition, sizeof disposition);
    }

    FileOutcome tryTake(bool& taken) override
    {
        const DWORD flags =
            LOCKFILE_FAIL_IMMEDIATELY | (kind == stateFileSteps::LockKind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        OVERLAPPED whole{};
        taken = LockFileEx(file.get(), flags, 0, 1, 0, &whole) != FALSE;
        if (!taken && GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
            return systemFailure();
        return {};
    }

    void keepFile() override { kept = true; }

    bool isOpen() const { return file.isOpen(); }
    HANDLE handle() const { return file.get(); }

private:
    FileHandle file;
    stateFileSteps::LockKind kind;
    std::wstring path;
    bool made;
    bool kept = false;
    std::optional<FileIdentity> identity;
};

}  // namespace

namespace stateFileSteps {

// "state\" can only name a directory, whatever is there.
bool endsInSeparator(const std::string& path)
{
    return !path.empty() && isSeparator(path.back());
}

namespace {

// The old file of `target` that a change moved aside and did not delete,
// the newest when there are several; nothing when there is none.
std::optional<std::string> oldFileOf(const std::string& target)
{
    const std::string directory = parentOf(target);
    const std::string base = nameOf(target);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(widen(directory + "\\" + base + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::string> newest;
    FILETIME newestTime{};
    do {
        const std::string name = narrow(found.cFileName);
        if (!isTemporaryOf(name, base, oldTag) ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        if (!newest || CompareFileTime(&found.ftLastWriteTime, &newestTime) > 0) {
            newest = directory + "\\" + name;
            newestTime = found.ftLastWriteTime;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return newest;
}

}  // namespace

// A missing file is no problem here: it is what lcd finds before its first
// change. A listing shares the file for everything, so it never stands in
// a writer's way; a change holds it (see openToHold).
FileOutcome readRegular(const Place& place, ReadFor purpose, std::unique_ptr<Current>& current)
{
    std::string path = targetOf(place);
    current.reset();
    if (endsInSeparator(path))
        return failure(FileProblem::directory);
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (!isMissing(error))
            return systemFailure(error);
        // A change killed between moving the old file aside and moving the
        // new one in left no state file but the old one: a listing reads
        // that, a change puts it back first, never over another file.
        const std::optional<std::string> old = oldFileOf(path);
        if (!old)
            return failure(FileProblem::missing);
        if (purpose == ReadFor::listing)
            path = *old;
        else
            MoveFileExW(widen(*old).c_str(), widen(path).c_str(), MOVEFILE_WRITE_THROUGH);
        attributes = GetFileAttributesW(widen(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD again = GetLastError();
            return isMissing(again) ? failure(FileProblem::missing) : systemFailure(again);
        }
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failure(FileProblem::directory);
    // A file that cannot be held is still read, so that a change that
    // changes nothing goes through; one that writes is then refused.
    DWORD notHeld = ERROR_SUCCESS;
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (purpose == ReadFor::change) {
        opened = openToHold(widen(path), notHeld);
        if (opened == INVALID_HANDLE_VALUE && isMissing(notHeld))
            return failure(FileProblem::missing);
    }
    if (opened == INVALID_HANDLE_VALUE)
        opened = CreateFileW(widen(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    FileHandle file(opened);
    if (!file.isOpen()) {
        const DWORD error = GetLastError();
        return isMissing(error) ? failure(FileProblem::missing) : failure(FileProblem::unreadable, errorText(error));
    }
    if (FileProblem problem = typeProblem(file.get()); problem != FileProblem::none)
        return failure(problem);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return failure(FileProblem::unreadable, errorText(GetLastError()));
    if (static_cast<unsigned long long>(size.QuadPart) > maxStateFileSize)
        return failure(FileProblem::tooLarge);
    std::string text;
    char buffer[4096];
    while (text.size() <= maxStateFileSize) {
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr))
            return failure(FileProblem::unreadable, errorText(GetLastError()));
        if (count == 0)
            break;
        text.append(buffer, count);
    }
    if (text.size() > maxStateFileSize)
        return failure(FileProblem::tooLarge);
    const std::optional<FileIdentity> identity = identityOf(file.get());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!identity || !GetFileInformationByHandle(file.get(), &information))
        return failure(FileProblem::unreadable, errorText(GetLastError()));
    const bool readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    const HANDLE kept = purpose == ReadFor::change ? file.release() : INVALID_HANDLE_VALUE;
    current =
        std::make_unique<StateRead>(kept, *identity, information.dwFileAttributes & keptAttributes, readOnly, notHeld);
    return {FileProblem::none, {}, std::move(text)};
}

namespace {

// Where the replacement goes: the file a symbolic link at `path` finally
// names, so the link stays and keeps reaching the settings; `path` itself
// when it is no link, or a link to nothing yet.
FileOutcome followLinks(const std::string& path, std::string& target)
{
    target = path;
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return {};
    FileHandle file(CreateFileW(widen(path).c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.isOpen())
        return isMissing(GetLastError()) ? FileOutcome{} : systemFailure();
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED);
    if (length >= final.size()) {
        final.resize(length);
        length = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= final.size())
        return systemFailure();
    final.resize(length);
    target = narrow(final);
    return {};
}

// `path` as Windows reads it: absolute, its separators backslashes, "."
// and ".." taken away, and the dots and blanks at the end of a name
// dropped. A \\?\ path is taken as it is.
std::string fullPath(const std::string& path)
{
    const std::wstring wide = widen(path);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return path;
    full.resize(length);
    // A device's name (NUL, CON) becomes \\.\NUL: it stays as it was
    // given, so that it is found to be a device.
    if (full.starts_with(L"\\\\.\\") && !wide.starts_with(L"\\\\.\\"))
        return path;
    return narrow(full);
}

// Creates each missing directory above `path`.
FileOutcome makeParents(const std::string& path)
{
    for (const std::string& folder : foldersAbove(path)) {
        const std::wstring prefix = widen(folder);
        if (CreateDirectoryW(prefix.c_str(), nullptr))
            continue;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(prefix.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return systemFailure(error);
    }
    return {};
}

}  // namespace

FileOutcome findPlace(const std::string& path, bool makeFolders, std::unique_ptr<Place>& place)
{
    place.reset();
    if (makeFolders)
        if (FileOutcome made = makeParents(path); made.problem != FileProblem::none)
            return made;
    std::string target;
    if (FileOutcome followed = followLinks(path, target); followed.problem != FileProblem::none)
        return followed;
    // "state", "state." and "STATE" are one file: the lock beside it must
    // be one too, so it is named after the path as Windows reads it.
    place = std::make_unique<WindowsPlace>(fullPath(target));
    return {};
}

// Never follows a link: one planted where the lock goes would otherwise
// have lcd create or open whatever file it names. A shared lock is taken
// only on a lock file that is already there.
FileOutcome openLock(const Place& place, LockKind kind, std::unique_ptr<Lock>& lock)
{
    const std::wstring path = widen(place.lockPath());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 && kind == LockKind::shared)
            return {};
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return failure(FileProblem::lockIsLink);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return failure(FileProblem::lockNotRegular);
    } else if (kind == LockKind::shared) {
        return {};
    } else if (!isMissing(GetLastError())) {
        return systemFailure();
    }
    // Another run removing the lock file it made holds it for a moment
    // without sharing it; then it is gone, and this run makes its own.
    HANDLE opened = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    for (DWORD pause = 1, waited = 0; waited < 1000; waited += pause, pause = std::min<DWORD>(pause * 2, 20)) {
        opened =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr,
                        kind == LockKind::shared ? OPEN_EXISTING : OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        error = GetLastError();
        if (opened != INVALID_HANDLE_VALUE || error != ERROR_SHARING_VIOLATION)
            break;
        Sleep(pause);
    }
    const bool made = opened != INVALID_HANDLE_VALUE && kind == LockKind::exclusive && error != ERROR_ALREADY_EXISTS;
    auto held = std::make_unique<HandleLock>(opened, kind, path, made);
    SetLastError(error);
    // A listing gets by without a lock, so one that is not lcd's to use
    // does not stop it; the read then says what is wrong with the file.
    if (!held->isOpen())
        return kind == LockKind::shared ? FileOutcome{} : systemFailure();
    if (const FileProblem problem = typeProblem(held->handle()); problem != FileProblem::none) {
        if (kind == LockKind::shared)
            return {};
        // A device's name with .lock added names that device (NUL.lock is
        // NUL): what is wrong is the state file's own name.
        return failure(problem == FileProblem::characterDevice || problem == FileProblem::fifo
                           ? problem
                           : FileProblem::lockNotRegular);
    }
    lock = std::move(held);
    return {};
}

// Every writer holds the lock for as long as its temporary file exists, so
// one found while we hold the lock is left by a writer that was killed; so
// is an old file moved aside, which only goes once the state file is back
// in place (readRegular puts it back when it is not).
void removeStaleTemporaries(const Place& place, const OwnText& isOwnText)
{
    const std::string& target = targetOf(place);
    const std::string directory = parentOf(target);
    const std::string base = nameOf(target);
    const bool stateIsThere = GetFileAttributesW(widen(target).c_str()) != INVALID_FILE_ATTRIBUTES;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(widen(directory + "\\" + base + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = narrow(found.cFileName);
        if (!(isTemporaryOf(name, base) || (stateIsThere && isTemporaryOf(name, base, oldTag))) ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        const std::wstring path = widen(directory + "\\" + name);
        FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        LARGE_INTEGER size{};
        BY_HANDLE_FILE_INFORMATION information{};
        if (!file.isOpen() || typeProblem(file.get()) != FileProblem::none || !GetFileSizeEx(file.get(), &size) ||
            static_cast<unsigned long long>(size.QuadPart) > maxStateFileSize ||
            !GetFileInformationByHandle(file.get(), &information) || information.nNumberOfLinks != 1)
            continue;
        std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD count = 0;
        if (!text.empty() && (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &count, nullptr) ||
                              count != text.size()))
            continue;
        if (!isOwnText(text))
            continue;
        // Removed through the handle that was read, so it is that file.
        deleteOpenFile(file.get());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Writes a temporary file beside `target`, through to the disk, with the
// old file's attributes (Hidden stays hidden), and puts it in the old one's
// place, so a reader sees the old text or the new one. The old file, held
// since it was read, is moved aside to a name of lcd's own, the new one
// moved into the name it left, never over anything, and the old one
// deleted: both through their own handles, so nothing that another
// program put there meanwhile is ever moved over or deleted. A run killed
// between the two moves leaves the old file aside, which the next run puts
// back.
FileOutcome replaceFile(const Place& place, const Current* current, const std::string& text)
{
    const std::string& target = targetOf(place);
    const std::wstring wideTarget = widen(target);
    const auto* old = static_cast<const StateRead*>(current);
    if (old != nullptr && old->notHeld != ERROR_SUCCESS)
        return systemFailure(old->notHeld);
    // Windows deletes no read-only file, so the old one could not go.
    if (old != nullptr && old->isReadOnly)
        return systemFailure(ERROR_ACCESS_DENIED);
    const DWORD attributes = old != nullptr ? old->attributes : 0;
    FileHandle file(INVALID_HANDLE_VALUE);
    for (unsigned attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        const std::string temporary = parentOf(target) + "\\" + temporaryName(nameOf(target), randomNumber(attempt));
        file.reset(CreateFileW(widen(temporary).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               attributes | FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file.isOpen() && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!file.isOpen())
        return systemFailure();
    auto fail = [&](FileOutcome outcome) {
        deleteOpenFile(file.get());
        return outcome;
    };
    if (!writeAll(file.get(), text) || !FlushFileBuffers(file.get()))
        return fail(systemFailure());
    if (old == nullptr) {
        if (renameOpenFile(file.get(), wideTarget))
            return {};
        const DWORD error = GetLastError();
        return fail(isTaken(error) ? failure(FileProblem::replaced) : systemFailure(error));
    }
    std::wstring aside;
    bool movedAside = false;
    for (unsigned attempt = 0; attempt < 100 && !movedAside; ++attempt) {
        aside = widen(parentOf(target) + "\\" + temporaryName(nameOf(target), randomNumber(attempt), oldTag));
        movedAside = renameOpenFile(old->file.get(), aside);
        if (!movedAside && !isTaken(GetLastError()))
            break;
    }
    if (!movedAside)
        return fail(systemFailure());
    // Where a rename goes by the name a file was opened by rather than by
    // the file (Wine, when a Linux program swapped the names, which no share
    // mode stops), what went aside may be that other program's file: it
    // goes back where it was, and the change is refused.
    if (identityAt(aside) != old->identity) {
        MoveFileExW(aside.c_str(), wideTarget.c_str(), 0);
        return fail(failure(FileProblem::replaced));
    }
    if (renameOpenFile(file.get(), wideTarget)) {
        deleteOpenFile(old->file.get());
        return {};
    }
    // Someone put a file in the name while it was free: theirs stays, and
    // the old settings go back if they can, or else stay aside.
    const DWORD error = GetLastError();
    const bool putBack = renameOpenFile(old->file.get(), wideTarget);
    if (!isTaken(error))
        return fail(systemFailure(error));
    FileOutcome refused = failure(FileProblem::replaced);
    if (!putBack)
        refused.subject = narrow(aside);
    return fail(refused);
}

}  // namespace stateFileSteps

using stateFileSteps::endsInSeparator;

namespace {

// Whether `path` names the file `file` has open: the same volume and the
// same file index.
bool isOpenAt(HANDLE file, const std::string& path)
{
    FileHandle other(
        CreateFileW(widen(path).c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION open{};
    BY_HANDLE_FILE_INFORMATION named{};
    return other.isOpen() && GetFileInformationByHandle(file, &open) &&
           GetFileInformationByHandle(other.get(), &named) && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

}  // namespace

FileOutcome appendLogLine(const std::string& path, std::string_view line, const std::string& statePath)
{
    if (endsInSeparator(path))
        return failure(FileProblem::directory);
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failure(FileProblem::directory);
    // Appending only: each write lands at the end, so concurrent lines stay
    // whole.
    FileHandle log(CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, shareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log.isOpen())
        return systemFailure();
    if (FileProblem problem = typeProblem(log.get()); problem != FileProblem::none)
        return failure(problem);
    if (!statePath.empty() && isOpenAt(log.get(), statePath))
        return failure(FileProblem::stateFile);
    if (!writeAll(log.get(), line))
        return systemFailure();
    return {};
}
