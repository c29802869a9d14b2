/*
 * Wraps DOS's handle-based file services in functions that return 0 or DOS's error code and pass
 * results back by reference. Each fills a register set and ends in call(); those that take a path
 * get there through pathCall(), which adds AX and DX to what the caller has set. A handle from
 * open(), create() or createNew() serves the others until close() gives it back.
 */
#include "console/dos/dos_files.h"

#include "console/dos/real_mode.h"

using realMode::Registers;

namespace {

std::uint16_t offsetOf(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(pointer));
}

// Carry marks failure, and only then is AX an error code; on success it may be a handle or byte
// count, which callers read from the same registers.
int call(Registers& registers)
{
    realMode::dos(registers);
    return registers.carry() ? registers.ax : 0;
}

// AH = `function`, DS:DX = the path.
int pathCall(std::uint16_t ax, const std::string& path, Registers& registers)
{
    registers.ax = ax;
    registers.dx = offsetOf(path.c_str());
    return call(registers);
}

}  // namespace

int dosFiles::open(const std::string& path, Access access, int& handle)
{
    Registers registers;
    const int error = pathCall(static_cast<std::uint16_t>(0x3D00 | static_cast<std::uint8_t>(access)), path, registers);
    // After a failure this is the error code, so the handle counts only when 0 is returned.
    handle = registers.ax;
    return error;
}

// Empties a file that already exists, where createNew() fails instead.
int dosFiles::create(const std::string& path, int& handle)
{
    Registers registers;
    registers.cx = 0;
    const int error = pathCall(0x3C00, path, registers);
    handle = registers.ax;
    return error;
}

int dosFiles::createNew(const std::string& path, int& handle)
{
    Registers registers;
    registers.cx = 0;
    const int error = pathCall(0x5B00, path, registers);
    handle = registers.ax;
    return error;
}

int dosFiles::close(int handle)
{
    Registers registers;
    registers.ax = 0x3E00;
    registers.bx = static_cast<std::uint16_t>(handle);
    return call(registers);
}

int dosFiles::read(int handle, void* buffer, std::uint16_t count, std::uint16_t& got)
{
    Registers registers;
    registers.ax = 0x3F00;
    registers.bx = static_cast<std::uint16_t>(handle);
    registers.cx = count;
    registers.dx = offsetOf(buffer);
    const int error = call(registers);
    got = error == 0 ? registers.ax : 0;
    return error;
}

// A full disk gives no error, only `written` below `count`, so callers must compare the two.
int dosFiles::write(int handle, const void* data, std::uint16_t count, std::uint16_t& written)
{
    Registers registers;
    registers.ax = 0x4000;
    registers.bx = static_cast<std::uint16_t>(handle);
    registers.cx = count;
    registers.dx = offsetOf(data);
    const int error = call(registers);
    written = error == 0 ? registers.ax : 0;
    return error;
}

// Leaves the file's position at its end, for the next read or write too.
int dosFiles::seekEnd(int handle, std::uint32_t& size)
{
    Registers registers;
    registers.ax = 0x4202;
    registers.bx = static_cast<std::uint16_t>(handle);
    const int error = call(registers);
    // DX is the high half: DX 1 with AX 0x2345 makes 0x12345, 74565 bytes.
    size = static_cast<std::uint32_t>(registers.dx) << 16 | registers.ax;
    return error;
}

int dosFiles::commit(int handle)
{
    Registers registers;
    registers.ax = 0x6800;
    registers.bx = static_cast<std::uint16_t>(handle);
    const int error = call(registers);
    // DOS before 3.3 knows no such call.
    return error == 1 ? 0 : error;
}

int dosFiles::remove(const std::string& path)
{
    Registers registers;
    return pathCall(0x4100, path, registers);
}

int dosFiles::rename(const std::string& from, const std::string& to)
{
    Registers registers;
    // The new name goes in DI first, since pathCall() makes the call at once.
    registers.di = offsetOf(to.c_str());
    return pathCall(0x5600, from, registers);
}

int dosFiles::attributes(const std::string& path, std::uint16_t& attributes)
{
    Registers registers;
    const int error = pathCall(0x4300, path, registers);
    attributes = registers.cx;
    return error;
}

int dosFiles::makeDirectory(const std::string& path)
{
    Registers registers;
    return pathCall(0x3900, path, registers);
}
