#pragma once

// DOS's file calls (INT 21h), each returning 0 or DOS's error code: 2 file
// not found, 3 path not found, 4 no handle left, 5 access denied (a
// read-only file, a folder, a full root directory), 15 no such drive, ...

#include <cstdint>
#include <string>

namespace dosFiles {

inline constexpr int fileNotFound = 2;
inline constexpr int pathNotFound = 3;
inline constexpr int accessDenied = 5;

enum class Access : std::uint8_t { read = 0, write = 1, readWrite = 2 };

// File attributes as DOS keeps them.
inline constexpr std::uint16_t readOnly = 0x01;
inline constexpr std::uint16_t hidden = 0x02;
inline constexpr std::uint16_t system = 0x04;
inline constexpr std::uint16_t volumeLabel = 0x08;
inline constexpr std::uint16_t directory = 0x10;
inline constexpr std::uint16_t archive = 0x20;

int open(const std::string& path, Access access, int& handle);
// Creates the file or truncates the one there.
int create(const std::string& path, int& handle);
// Creates the file only where none is there (DOS 3 and later): 80 when one is.
int createNew(const std::string& path, int& handle);
int close(int handle);
int read(int handle, void* buffer, std::uint16_t count, std::uint16_t& got);
int write(int handle, const void* data, std::uint16_t count, std::uint16_t& written);
// Moves to the end (for appending); `size` is the file's length.
int seekEnd(int handle, std::uint32_t& size);
// Writes DOS's buffers for the file to the disk (DOS 3.3 and later; on
// older ones nothing happens and 0 comes back).
int commit(int handle);
int remove(const std::string& path);
int rename(const std::string& from, const std::string& to);
int attributes(const std::string& path, std::uint16_t& attributes);
int makeDirectory(const std::string& path);
// Back to the start of the file.
int rewind(int handle);
// Whether the handle is a device (CON, NUL, PRN, ...) rather than a file.
int isDevice(int handle, bool& device);
// The free bytes on the drive `path` is on (its letter, else the current
// drive).
int freeSpace(const std::string& path, std::uint32_t& bytes);
// The full path DOS makes of `path` (INT 21h AH=60h): drive, folders from
// the root, upper case, so that two spellings of one file compare equal.
int canonical(const std::string& path, std::string& full);
// Has DOS write every buffer it holds to its disk.
void flushBuffers();

// DOS's error code in words, for a message.
std::string errorText(int error);

}  // namespace dosFiles
