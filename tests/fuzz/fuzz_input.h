#pragma once

// What the fuzz targets share: the fuzzer's bytes read one at a time, and a
// check that stops the run with a message whatever the build type.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool isDone() const { return pos_ == size_; }
    std::size_t left() const { return size_ - pos_; }

    // 0 once the input is used up, so a cut-off operation still runs.
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

    // Up to `count` bytes, fewer at the end of the input.
    std::string_view take(std::size_t count)
    {
        if (count > left())
            count = left();
        const std::string_view bytes(reinterpret_cast<const char*>(data_ + pos_), count);
        pos_ += count;
        return bytes;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// libFuzzer reports the abort as a crash and keeps the input.
inline void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}
