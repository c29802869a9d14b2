// The few stdio functions the programs print with, for the standard
// handles only and without buffers, and errno with the words for it.

#include "common/dos/dos_process.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// fputs and fwrite set this on failure and leave it alone on success, so it is worth reading only
// after a call has reported a failure.
int errorNumber;

// Only the addresses of these two matter: stdout and stderr point at them as marks to compare, and
// nothing may read a FILE through them.
char standardOutputTag;
char standardErrorTag;

// A stream other than stderr, a null one included, goes to handle 1.
int handleOf(FILE* stream)
{
    return stream == reinterpret_cast<FILE*>(&standardErrorTag) ? 2 : 1;
}

// Appends to a buffer of `size` bytes, always ended with a NUL; counts what
// would have been written, as snprintf answers.
struct Output {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;

    void put(char c)
    {
        // Keeps the last byte for the NUL. Written as a sum because size - 1 would wrap to a huge
        // value when size is 0; this way size 0 stores nothing and still counts.
        if (length + 1 < size)
            buffer[length] = c;
        ++length;
    }
};

void putNumber(Output& out, unsigned long value, unsigned base, bool upper, int width, char pad, bool negative)
{
    // Filled lowest digit first and emptied from the back. A 32-bit value takes at most 10 decimal
    // digits plus the sign, so 16 is enough for the bases used here, 10 and 16; base 2 would need
    // 32.
    char digits[16];
    int count = 0;
    do {
        const unsigned digit = value % base;
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + digit - 10);
        value /= base;
    } while (value != 0);
    if (negative)
        digits[count++] = '-';
    for (int i = count; i < width; ++i)
        out.put(pad);
    while (count > 0)
        out.put(digits[--count]);
}

// %s, %c, %d, %i, %u, %x and %X, with a width, the 0 flag and the l
// modifier: what the programs' messages use.
int format(char* buffer, std::size_t size, const char* form, va_list arguments)
{
    Output out{buffer, size};
    for (const char* at = form; *at != '\0'; ++at) {
        if (*at != '%') {
            out.put(*at);
            continue;
        }
        ++at;
        char pad = ' ';
        if (*at == '0') {
            pad = '0';
            ++at;
        }
        int width = 0;
        while (*at >= '0' && *at <= '9')
            width = width * 10 + (*at++ - '0');
        // int, long and size_t are all 32 bits in this build, so the modifiers change nothing and
        // the cases below can read a long for each of them.
        while (*at == 'l' || *at == 'z')
            ++at;
        switch (*at) {
        case 's': {
            const char* text = va_arg(arguments, const char*);
            for (; *text != '\0'; ++text)
                out.put(*text);
            break;
        }
        case 'c':
            out.put(static_cast<char>(va_arg(arguments, int)));
            break;
        case 'd':
        case 'i': {
            const long value = va_arg(arguments, long);
            // Negating as unsigned keeps the lowest long defined: -2147483648 becomes 2147483648,
            // whose digits then follow the sign.
            putNumber(out, value < 0 ? -static_cast<unsigned long>(value) : value, 10, false, width, pad, value < 0);
            break;
        }
        case 'u':
            putNumber(out, va_arg(arguments, unsigned long), 10, false, width, pad, false);
            break;
        case 'x':
        case 'X':
            putNumber(out, va_arg(arguments, unsigned long), 16, *at == 'X', width, pad, false);
            break;
        case '\0':
            // The form ended inside a conversion. Stepping back lets the loop's ++at land on the
            // NUL again instead of running past it.
            --at;
            break;
        default:
            // %% ends up here and prints one %.
            out.put(*at);
        }
    }
    // With size 4 and the text "abcde", put stores "abc", the NUL goes to index 3 and 5 is
    // returned.
    if (size > 0)
        buffer[out.length < size ? out.length : size - 1] = '\0';
    return static_cast<int>(out.length);
}

}  // namespace

extern "C" {

int* __errno_location() noexcept
{
    return &errorNumber;
}

char* strerror(int error) noexcept
{
    switch (error) {
    case ENOSPC:
        return const_cast<char*>("No space left on device");
    case EBADF:
        return const_cast<char*>("Bad file descriptor");
    default:
        return const_cast<char*>("Input/output error");
    }
}

}  // extern "C"

FILE* stdout = reinterpret_cast<FILE*>(&standardOutputTag);
FILE* stderr = reinterpret_cast<FILE*>(&standardErrorTag);

extern "C" {

int vsnprintf(char* buffer, std::size_t size, const char* form, va_list arguments) noexcept
{
    return format(buffer, size, form, arguments);
}

int snprintf(char* buffer, std::size_t size, const char* form, ...) noexcept
{
    va_list arguments;
    va_start(arguments, form);
    const int length = format(buffer, size, form, arguments);
    va_end(arguments);
    return length;
}

int fprintf(FILE* stream, const char* form, ...)
{
    // Holds 511 characters and the NUL; format cuts a longer message off there.
    char text[512];
    va_list arguments;
    va_start(arguments, form);
    format(text, sizeof text, form, arguments);
    va_end(arguments);
    return fputs(text, stream);
}

int fputs(const char* text, FILE* stream)
{
    if (dosProcess::writeText(handleOf(stream), text))
        return 0;
    errorNumber = ENOSPC;
    return EOF;
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream)
{
    // The view carries its length, so a NUL byte in the data does not end it.
    const std::string_view text(static_cast<const char*>(data), size * count);
    if (dosProcess::writeText(handleOf(stream), text))
        return count;
    errorNumber = ENOSPC;
    return 0;
}

int fflush(FILE*)
{
    // Nothing is buffered.
    return 0;
}

}  // extern "C"
