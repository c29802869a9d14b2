// The simulator's lock on Windows, run under Wine: a listing takes it
// shared, so it goes on beside another reader, and creates no lock file; a
// change waits for it a bounded time and then gives up, telling once.

#include "state_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

std::string utf8Of(const fs::path& path)
{
    // In C++20 u8string() holds char8_t, which does not convert to std::string, so the characters
    // are copied one by one.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class StateLockTest : public ::testing::Test {
protected:
    StateLockTest()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // The process id keeps runs going on at the same time out of each other's folder.
        folder = fs::path(base) / ("lcd-lock-test-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder);
    }
    ~StateLockTest() override
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the process from a destructor.
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

// Holds a lock on `path` as another lcd would, for as long as it lives.
class HeldLock {
public:
    // All three share modes are granted, so another open of the file succeeds and only the byte
    // lock below can conflict. OPEN_ALWAYS makes the lock file when there is none.
    HeldLock(const fs::path& path, DWORD flags)
        : handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        OVERLAPPED whole{};
        // Locks one byte at offset 0, the offset coming from the zeroed OVERLAPPED. Flags of 0 ask
        // for a shared lock.
        EXPECT_TRUE(LockFileEx(handle, flags, 0, 1, 0, &whole));
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Closing the handle also releases its lock.
    ~HeldLock() { CloseHandle(handle); }

private:
    HANDLE handle;
};

// Always alters the text: "cache=on\n" becomes "cache=on\ncache=off\n", so a change that got
// through would show in the file.
const StateChange cacheOff = [](const std::string& current) {
    return std::optional<std::string>(current + "cache=off\n");
};

TEST_F(StateLockTest, AListingCreatesNoLockFile)
{
    const std::string state = utf8Of(folder / "state");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is read.
    std::ofstream(folder / "state", std::ios::binary) << "cache=on\n";
    EXPECT_EQ(readStateFile(state).text, "cache=on\n");
    EXPECT_FALSE(fs::exists(folder / "state.lock"));
}

TEST_F(StateLockTest, AListingGoesOnBesideAReaderWhileAChangeWaitsAndGivesUp)
{
    const std::string state = utf8Of(folder / "state");
    std::ofstream(folder / "state", std::ios::binary) << "cache=on\n";
    HeldLock reader(folder / "state.lock", 0);
    int told = 0;
    std::string toldOf;
    const LockWait waiting = [&](const std::string& lockPath) {
        ++told;
        toldOf = lockPath;
    };

    const FileOutcome listing = readStateFile(state, waiting);
    EXPECT_EQ(listing.problem, FileProblem::none);
    EXPECT_EQ(listing.text, "cache=on\n");
    EXPECT_EQ(told, 0);

    // Windows ties a byte lock to its handle, so `reader` conflicts with an exclusive lock even
    // from this same process.
    const FileOutcome change = updateStateFile(state, cacheOff, waiting);
    EXPECT_EQ(change.problem, FileProblem::lockHeld);
    EXPECT_EQ(change.subject, state + ".lock");
    // The count was still 0 after the listing, so this one call comes from the change.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toldOf, state + ".lock");
    std::ifstream in(folder / "state", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "cache=on\n");
}

TEST_F(StateLockTest, AListingWaitsForAChangeInProgressAndGivesUp)
{
    const std::string state = utf8Of(folder / "state");
    std::ofstream(folder / "state", std::ios::binary) << "cache=on\n";
    HeldLock writer(folder / "state.lock", LOCKFILE_EXCLUSIVE_LOCK);
    const FileOutcome listing = readStateFile(state);
    EXPECT_EQ(listing.problem, FileProblem::lockHeld);
    EXPECT_EQ(listing.text, "");
}

}  // namespace
