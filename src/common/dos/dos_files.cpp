/*
 * Wraps DOS's INT 21h file services as plain functions. Each service loads a function number and
 * its arguments into a Registers, has realMode::dos issue the interrupt, and takes the results
 * from the same Registers. Apart from freeSpace and flushBuffers they go through call(), which
 * turns the carry flag into the returned error code. No state is kept here between calls; an open
 * file is known only by its handle.
 */
#include "common/dos/dos_files.h"

#include "common/dos/real_mode.h"

using realMode::Registers;

namespace {

// Keeps the low 16 bits, so 0x00001234 gives 0x1234. DOS adds the segment itself, so the pointer
// must lie within the first 64 KB of the data segment.
std::uint16_t offsetOf(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(pointer));
}

// AX is an error code only when carry is set; otherwise it may hold a result, which the caller
// reads from `registers`.
int call(Registers& registers)
{
    realMode::dos(registers);
    return registers.carry() ? registers.ax : 0;
}

// AH = `function`, DS:DX = the path.
int pathCall(std::uint16_t ax, const std::string& path, Registers& registers)
{
    // Only AX and DX are set here, so callers can load CX or DI beforehand.
    registers.ax = ax;
    registers.dx = offsetOf(path.c_str());
    return call(registers);
}

}  // namespace

int dosFiles::open(const std::string& path, Access access, int& handle)
{
    Registers registers;
    const int error = pathCall(static_cast<std::uint16_t>(0x3D00 | static_cast<std::uint8_t>(access)), path, registers);
    // On failure AX holds the error code, so `handle` means something only when 0 is returned.
    handle = registers.ax;
    return error;
}

int dosFiles::create(const std::string& path, int& handle)
{
    Registers registers;
    // CX holds the new file's attributes; 0 makes an ordinary file.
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
    // Fewer bytes than asked for is no error: at the end of the file `got` is 0 and so is the
    // result.
    got = error == 0 ? registers.ax : 0;
    return error;
}

// A full disk shows as `written` below `count` with 0 returned, so callers must compare the two. A
// count of 0 makes DOS set the file's length to the current position.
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

int dosFiles::seekEnd(int handle, std::uint32_t& size)
{
    Registers registers;
    registers.ax = 0x4202;
    registers.bx = static_cast<std::uint16_t>(handle);
    const int error = call(registers);
    // DX is the high half: DX = 1 and AX = 0x86A0 make 100000.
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
    // The new name goes in ES:DI, the old one in DS:DX.
    registers.di = offsetOf(to.c_str());
    return pathCall(0x5600, from, registers);
}

int dosFiles::attributes(const std::string& path, std::uint16_t& attributes)
{
    Registers registers;
    const int error = pathCall(0x4300, path, registers);
    // The bits are those of the header's constants: 0x21 is archive and readOnly. They count only
    // when 0 is returned.
    attributes = registers.cx;
    return error;
}

int dosFiles::makeDirectory(const std::string& path)
{
    Registers registers;
    return pathCall(0x3900, path, registers);
}

int dosFiles::rewind(int handle)
{
    Registers registers;
    registers.ax = 0x4200;
    registers.bx = static_cast<std::uint16_t>(handle);
    return call(registers);
}

int dosFiles::isDevice(int handle, bool& device)
{
    Registers registers;
    registers.ax = 0x4400;
    registers.bx = static_cast<std::uint16_t>(handle);
    const int error = call(registers);
    // Bit 7 of DX marks a device. A failed call also gives false, so check the result first.
    device = error == 0 && (registers.dx & 0x80) != 0;
    return error;
}

int dosFiles::freeSpace(const std::string& path, std::uint32_t& bytes)
{
    Registers registers;
    registers.ax = 0x3600;
    const bool lettered = path.size() >= 2 && path[1] == ':';
    const char letter = lettered ? static_cast<char>(path[0] & ~0x20) : '@';
    // DOS counts drives from 1 and takes 0 as the current one: "c:\x" gives 'C' - '@' = 3, a path
    // without a letter gives 0.
    registers.dx = static_cast<std::uint16_t>(letter - '@');
    // This service reports a bad drive by AX = 0xFFFF, not by carry, so call() would miss it.
    realMode::dos(registers);
    if (registers.ax == 0xFFFF)
        return 15;
    // Sectors a cluster, free clusters, bytes a sector.
    bytes = static_cast<std::uint32_t>(registers.ax) * registers.bx * registers.cx;
    return 0;
}

int dosFiles::canonical(const std::string& path, std::string& full)
{
    char buffer[128] = {};
    Registers registers;
    registers.ax = 0x6000;
    registers.si = offsetOf(path.c_str());
    registers.di = offsetOf(buffer);
    const int error = call(registers);
    // On failure the path comes back as given, so `full` is set either way.
    full = error == 0 ? buffer : path;
    return error;
}

void dosFiles::flushBuffers()
{
    Registers registers;
    registers.ax = 0x0D00;
    realMode::dos(registers);
}

// Codes outside the table keep their number, so 8 gives "DOS error 8".
std::string dosFiles::errorText(int error)
{
    struct Words {
        int error;
        const char* text;
    };
    static const Words words[] = {
        {2, "file not found"},
        {3, "path not found"},
        {4, "too many open files"},
        {5, "access denied"},
        {15, "no such drive"},
        {19, "the disk is write-protected"},
        {21, "the drive is not ready"},
        {29, "write fault"},
        {30, "read fault"},
        {31, "general failure"},
        {32, "sharing violation"},
        {39, "the disk is full"},
        {80, "the file exists"},
        {82, "cannot make the folder"},
    };
    for (const Words& row : words)
        if (row.error == error)
            return row.text;
    return "DOS error " + std::to_string(error);
}
