// Feeds the key decoder the fuzzer's bytes in pieces, with time passing in
// between. Each record is a control byte: with its top bit set, time passes
// (low seven bits: up to 99 ms as they say, from 100 on 480 ms and more,
// around the longest a sequence under way waits); otherwise the next that
// many bytes are fed. The same bytes fed in one piece per quiet spell must give the same
// keys, since a terminal's read() splits its output anywhere.

#include "console/vt/key_decoder.h"
#include "fuzz_input.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Record {
    bool isQuiet;
    std::chrono::milliseconds quiet{0};
    std::string_view bytes;
};

std::chrono::milliseconds quietOf(unsigned value)
{
    const std::chrono::milliseconds longWait = KeyDecoder::sequenceTimeout - std::chrono::milliseconds{20};
    return value < 100 ? std::chrono::milliseconds{value} : longWait + std::chrono::milliseconds{value - 100};
}

std::vector<Record> readRecords(ByteReader& in)
{
    std::vector<Record> records;
    while (!in.isDone()) {
        const std::uint8_t control = in.next();
        if (control & 0x80)
            records.push_back({true, quietOf(control & 0x7F), {}});
        else
            records.push_back({false, {}, in.take(control)});
    }
    return records;
}

// The keys decoded so far; mouse events among them are passed over.
void takeKeys(KeyDecoder& decoder, std::vector<KeyString>& keys)
{
    while (decoder.hasInput()) {
        const InputEvent input = decoder.takeInput();
        if (input.mouse)
            continue;
        const KeyString key = input.key;
        require(key.size() == 1 ? key[0] != '\0' : keys::isExtended(key),
                "a key is one non-NUL character or NUL and a scan character");
        keys.push_back(key);
    }
}

void checkHeld(const KeyDecoder& decoder)
{
    require(decoder.isAwaiting() == (decoder.heldBytes() > 0), "awaiting exactly while bytes are held");
    require(decoder.heldBytes() <= KeyDecoder::maxSequence, "no more than maxSequence bytes held");
}

// With `joined`, the bytes between two quiet spells of escTimeout or more go
// in as one piece and shorter spells are left out.
std::vector<KeyString> decode(const std::vector<Record>& records, bool joined)
{
    KeyDecoder decoder;
    std::vector<KeyString> keys;
    std::string pending;
    for (const Record& record : records) {
        if (!record.isQuiet) {
            if (joined)
                pending += record.bytes;
            else
                decoder.feed(record.bytes);
        } else if (!joined || record.quiet >= KeyDecoder::escTimeout) {
            if (joined) {
                decoder.feed(pending);
                pending.clear();
                checkHeld(decoder);
            }
            const std::chrono::milliseconds limit = decoder.awaitLimit();
            decoder.elapse(record.quiet);
            require(record.quiet < limit || !decoder.isAwaiting(), "held bytes resolved after awaitLimit()");
        }
        checkHeld(decoder);
        takeKeys(decoder, keys);
    }
    decoder.feed(pending);
    checkHeld(decoder);
    decoder.elapse(KeyDecoder::sequenceTimeout);
    require(!decoder.isAwaiting(), "nothing held after sequenceTimeout of quiet");
    takeKeys(decoder, keys);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    const std::vector<Record> records = readRecords(in);
    const std::vector<KeyString> inPieces = decode(records, false);
    const std::vector<KeyString> whole = decode(records, true);
    require(inPieces == whole, "the same keys however the bytes are split");
    return 0;
}
