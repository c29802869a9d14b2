// KEYFEED SCRIPT RECORDS PROGRAM [ARGUMENT...]: runs PROGRAM as a DOS user
// would, with the keys of SCRIPT typed exactly when the program asks for
// them. Each time the program asks the BIOS for a key and none is waiting,
// the screen as it is (the BIOS's video state, the CRT controller's, video
// memory and the DAC) goes to RECORDS, and then the script's next key into
// the BIOS key buffer; once the program has ended, its screen and exit
// code. It also stands in for the mouse driver, reporting the script's
// clicks and wheel, and counts the bells and the video calls. No key waits
// on a clock, so a run gives the same records at any emulator speed.

#include "common/dos/dos_files.h"
#include "common/dos/dos_process.h"
#include "common/dos/real_mode.h"
#include "dos/feeder_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using realMode::Registers;

// What the hooks keep in the code segment, which is also the data segment
// of a .COM: the vectors they chain to, the caller's stack, and the counts
// that need no C++.
extern "C" {
std::uint32_t previous10;
std::uint32_t previous16;
std::uint32_t previous21;
std::uint32_t previous33;
std::uint32_t chainTarget;
std::uint8_t chainRequested;
std::uint16_t callerStackSegment;
std::uint32_t callerStackPointer;
std::uint16_t bellCount;
std::uint16_t modeSetCount;
std::uint16_t pageFlipCount;
alignas(4) char interruptStack[4096];
void hook10();
void hook16();
void hook21();
void hook33();
void dispatchInterrupt();
}

// INT 10h only counts, and goes on to the BIOS. INT 16h, INT 21h AH=4Ch and
// INT 33h go to dispatchInterrupt on a stack of the feeder's own, with the
// caller's registers in a frame on the caller's stack (Frame below); it
// either answers itself or has the call go on to `chainTarget`.
asm(".section .text.hooks,\"ax\",@progbits\n"
    "hook10:\n"
    "  cmpw $0x0E07, %ax\n"
    "  jne 1f\n"
    "  incw %cs:bellCount\n"
    "1:\n"
    "  cmpb $0x00, %ah\n"
    "  jne 2f\n"
    "  incw %cs:modeSetCount\n"
    "2:\n"
    "  cmpb $0x05, %ah\n"
    "  jne 3f\n"
    // A flip only when it shows another page than the BIOS shows now.
    "  pushw %ds\n"
    "  pushw $0x40\n"
    "  popw %ds\n"
    "  cmpb %al, 0x62\n"
    "  popw %ds\n"
    "  je 3f\n"
    "  incw %cs:pageFlipCount\n"
    "3:\n"
    "  ljmpw *%cs:previous10\n"
    "hook16:\n"
    "  pushw $0x16\n"
    "  jmp hookCommon\n"
    "hook21:\n"
    "  cmpb $0x4C, %ah\n"
    "  je 4f\n"
    "  ljmpw *%cs:previous21\n"
    "4:\n"
    "  pushw $0x21\n"
    "  jmp hookCommon\n"
    "hook33:\n"
    "  pushw $0x33\n"
    "hookCommon:\n"
    "  pushal\n"
    "  pushw %ds\n"
    "  pushw %es\n"
    "  movw %ss, %cs:callerStackSegment\n"
    "  movl %esp, %cs:callerStackPointer\n"
    "  movw %cs, %ax\n"
    "  movw %ax, %ds\n"
    "  movw %ax, %es\n"
    "  movw %ax, %ss\n"
    "  movl $interruptStack+4096, %esp\n"
    "  cld\n"
    "  sti\n"
    "  calll dispatchInterrupt\n"
    "  movw %cs:callerStackSegment, %ss\n"
    "  movl %cs:callerStackPointer, %esp\n"
    "  popw %es\n"
    "  popw %ds\n"
    "  popal\n"
    "  addw $2, %sp\n"
    "  cmpb $0, %cs:chainRequested\n"
    "  je 5f\n"
    "  ljmpw *%cs:chainTarget\n"
    "5:\n"
    "  iret\n"
    // Where a program the feeder gives up on goes on: DOS ends it.
    "giveUp:\n"
    "  movw $0x4CFE, %ax\n"
    "  int $0x21\n"
    ".previous\n");

extern "C" void giveUp();

namespace {

// The caller's registers as hookCommon leaves them on its stack.
struct Frame {
    std::uint16_t es;
    std::uint16_t ds;
    std::uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
    std::uint16_t vector;
    std::uint16_t ip, cs, flags;
};
static_assert(sizeof(Frame) == 44, "the frame hookCommon pushes");

constexpr std::uint16_t zeroFlag = 0x0040;
constexpr std::uint16_t escapeWord = 0x011B;
constexpr std::uint16_t ctrlCWord = 0x2E03;
constexpr std::uint16_t ctrlLWord = 0x260C;

std::uint16_t offsetOf(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(pointer));
}

std::vector<feeder::Step> steps;
std::size_t nextStep = 0;
feeder::ScriptHeader script{};
int escapesLeft = 0;
int recordsHandle = -1;
std::uint16_t feederSegment;
std::uint16_t requestCount = 0;
std::uint32_t deliveredAt = 0;
feeder::Marks programMarks{};

// The mouse the program sees: one click or notch armed at a time.
struct MouseState {
    std::uint16_t presses = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::int8_t wheel = 0;
} mouse;

// ---- time ------------------------------------------------------------------

// Counter 0 counts 1,193,182 a second; in mode 2 down by one from 65536 to
// each tick of the BIOS's count, so the two read as one clock.
void timerInRateMode(bool rate)
{
    realMode::outByte(0x43, rate ? 0x34 : 0x36);
    realMode::outByte(0x40, 0);
    realMode::outByte(0x40, 0);
}

std::uint32_t now()
{
    for (;;) {
        const std::uint16_t before = realMode::peekWord(realMode::biosDataSegment, 0x6C);
        realMode::outByte(0x43, 0x00);
        const std::uint8_t low = realMode::inByte(0x40);
        const std::uint8_t high = realMode::inByte(0x40);
        const std::uint16_t after = realMode::peekWord(realMode::biosDataSegment, 0x6C);
        if (before == after)
            return static_cast<std::uint32_t>(after) * 65536u +
                   (65536u - (static_cast<std::uint32_t>(high) << 8 | low));
    }
}

// ---- records ---------------------------------------------------------------

std::uint8_t crtc(std::uint8_t index)
{
    realMode::outByte(0x3D4, index);
    return realMode::inByte(0x3D5);
}

feeder::VideoState videoState()
{
    using realMode::biosDataSegment;
    feeder::VideoState state{};
    state.mode = realMode::peekByte(biosDataSegment, 0x49);
    state.activePage = realMode::peekByte(biosDataSegment, 0x62);
    state.columns = realMode::peekWord(biosDataSegment, 0x4A);
    state.pageSize = realMode::peekWord(biosDataSegment, 0x4C);
    state.pageStart = realMode::peekWord(biosDataSegment, 0x4E);
    for (int page = 0; page < 8; ++page)
        state.cursors[page] = realMode::peekWord(biosDataSegment, static_cast<std::uint16_t>(0x50 + 2 * page));
    state.cursorShape = realMode::peekWord(biosDataSegment, 0x60);
    state.displayStart = static_cast<std::uint16_t>(crtc(0x0C) << 8 | crtc(0x0D));
    state.cursorStart = crtc(0x0A);
    state.cursorEnd = crtc(0x0B);
    state.cursorLocation = static_cast<std::uint16_t>(crtc(0x0E) << 8 | crtc(0x0F));
    return state;
}

// The feeder's file handles belong to its own PSP; a hook runs while the
// program's is current.
std::uint16_t currentPsp()
{
    Registers registers;
    registers.ax = 0x6200;
    realMode::dos(registers);
    return registers.bx;
}

void setPsp(std::uint16_t segment)
{
    Registers registers;
    registers.ax = 0x5000;
    registers.bx = segment;
    realMode::dos(registers);
}

void writeRecords(const void* data, std::uint16_t count)
{
    std::uint16_t written = 0;
    dosFiles::write(recordsHandle, data, count, written);
}

void writeFar(std::uint16_t segment, std::uint16_t size)
{
    char chunk[512];
    for (std::uint16_t at = 0; at < size; at = static_cast<std::uint16_t>(at + sizeof chunk)) {
        const auto count =
            static_cast<std::uint16_t>(size - at < static_cast<int>(sizeof chunk) ? size - at : sizeof chunk);
        realMode::copyFromFar(chunk, segment, at, count);
        writeRecords(chunk, count);
    }
}

void writeScreen(feeder::RecordKind kind, std::uint16_t exitCode, std::uint32_t busy)
{
    feeder::RecordHeader header{};
    std::memcpy(header.magic, "REC1", 4);
    header.kind = kind;
    header.index = requestCount;
    header.video = videoState();
    header.counters = {bellCount, modeSetCount, pageFlipCount, busy};
    header.exitCode = exitCode;
    header.marks = programMarks;
    const bool graphics = header.video.mode == 0x13;
    header.memorySize = graphics ? feeder::graphicsMemorySize : feeder::textMemorySize;

    const std::uint16_t program = currentPsp();
    setPsp(dosProcess::programSegment());
    writeRecords(&header, sizeof header);
    writeFar(graphics ? 0xA000 : 0xB800, header.memorySize);
    std::uint8_t dac[feeder::dacSize];
    realMode::outByte(0x3C7, 0);
    for (std::uint8_t& value : dac)
        value = realMode::inByte(0x3C9);
    writeRecords(dac, sizeof dac);
    setPsp(program);
}

void writeFont()
{
    feeder::RecordHeader header{};
    std::memcpy(header.magic, "REC1", 4);
    header.kind = feeder::RecordKind::font;
    header.memorySize = feeder::fontSize;
    writeRecords(&header, sizeof header);
    // The ROM's 8 x 8 font: BH=3 its first 128 glyphs, BH=4 the rest.
    for (std::uint16_t half : {0x0300, 0x0400}) {
        Registers registers;
        registers.ax = 0x1130;
        registers.bx = half;
        realMode::video(registers);
        char glyphs[1024];
        realMode::copyFromFar(glyphs, registers.es, registers.bp, sizeof glyphs);
        writeRecords(glyphs, sizeof glyphs);
    }
}

// ---- the keyboard ----------------------------------------------------------

bool keyBufferEmpty()
{
    return realMode::peekWord(realMode::biosDataSegment, 0x1A) == realMode::peekWord(realMode::biosDataSegment, 0x1C);
}

// As the BIOS's own keyboard handler stores a key: at the tail, which wraps
// within the buffer's 16 words.
void storeKey(std::uint16_t word)
{
    using realMode::biosDataSegment;
    const std::uint16_t start = realMode::peekWord(biosDataSegment, 0x80);
    const std::uint16_t end = realMode::peekWord(biosDataSegment, 0x82);
    const std::uint16_t tail = realMode::peekWord(biosDataSegment, 0x1C);
    realMode::pokeWord(biosDataSegment, tail, word);
    const std::uint16_t next = static_cast<std::uint16_t>(tail + 2 >= end ? start : tail + 2);
    realMode::pokeWord(biosDataSegment, 0x1C, next);
}

// What another program's output would do to the picture: Ctrl-L, which
// asks for a picture painted anew, comes with the shown page written over.
void spoilScreen()
{
    const std::uint16_t start = realMode::peekWord(realMode::biosDataSegment, 0x4E);
    for (std::uint16_t cell = 0; cell < 80 * 25; ++cell)
        realMode::pokeWord(0xB800, static_cast<std::uint16_t>(start + cell * 2), 0x4F58);
}

void armMouse(const feeder::Step& step)
{
    // The driver counts in a virtual 640 x 200 screen: text cells are 8 x 8,
    // the 40 columns of mode 13h 16 wide.
    const bool graphics = realMode::peekByte(realMode::biosDataSegment, 0x49) == 0x13;
    mouse.x = static_cast<std::uint16_t>((step.col - 1) * (graphics ? 16 : 8));
    mouse.y = static_cast<std::uint16_t>((step.row - 1) * 8);
    if (step.kind == feeder::StepKind::press)
        mouse.presses = 1;
    else
        mouse.wheel = step.kind == feeder::StepKind::wheelUp ? -1 : 1;
}

// A read or a look at the keyboard. Answers "nothing waiting" itself where
// the script says so (a pause, or a mouse event to report first); otherwise
// the BIOS answers, from the key just stored.
void keyboardCall(Frame& frame)
{
    const std::uint8_t function = static_cast<std::uint8_t>(frame.eax >> 8);
    const bool looks = function == 0x01 || function == 0x11;
    if (function != 0x00 && function != 0x10 && !looks)
        return;
    if (!keyBufferEmpty())
        return;
    if (nextStep < steps.size() && steps[nextStep].kind == feeder::StepKind::pause) {
        ++nextStep;
        if (looks) {
            chainRequested = 0;
            frame.flags |= zeroFlag;
            return;
        }
    }
    writeScreen(feeder::RecordKind::request, 0, now() - deliveredAt);
    ++requestCount;
    if (nextStep < steps.size()) {
        const feeder::Step& step = steps[nextStep++];
        if (step.kind == feeder::StepKind::key) {
            storeKey(step.word);
            // Ctrl-Break: the BIOS's keyboard handler stores the word 0 and
            // calls INT 1Bh, where DOS notes a break. For that and for
            // Ctrl-C, DOS calls INT 23h as soon as it notices, in the
            // program's name; its own handler ends the program.
            if (step.word == 0)
                asm volatile("int $0x1B" : : : "memory");
            if (step.word == 0 || step.word == ctrlCWord)
                asm volatile("int $0x23" : : : "memory");
            if (step.word == ctrlLWord)
                spoilScreen();
        } else {
            armMouse(step);
            if (looks) {
                chainRequested = 0;
                frame.flags |= zeroFlag;
            }
        }
    } else if (escapesLeft > 0) {
        --escapesLeft;
        storeKey(escapeWord);
    } else {
        // The program goes on asking: it is ended where it asked.
        chainRequested = 0;
        frame.ip = offsetOf(reinterpret_cast<const void*>(&giveUp));
        frame.cs = feederSegment;
    }
    deliveredAt = now();
}

// ---- the mouse -------------------------------------------------------------

void mouseCall(Frame& frame)
{
    chainRequested = 0;
    if (!script.mouse)
        return;
    const std::uint16_t function = static_cast<std::uint16_t>(frame.eax);
    auto set = [](std::uint32_t& reg, std::uint16_t value) { reg = (reg & 0xFFFF0000u) | value; };
    switch (function) {
    case 0x0000:  // reset: installed, three buttons
        set(frame.eax, 0xFFFF);
        set(frame.ebx, 3);
        mouse = {};
        break;
    case 0x0003:  // position and buttons, and with a wheel its notches
        set(frame.ebx, static_cast<std::uint16_t>(script.wheel ? static_cast<std::uint8_t>(mouse.wheel) << 8 : 0));
        set(frame.ecx, mouse.x);
        set(frame.edx, mouse.y);
        mouse.wheel = 0;
        break;
    case 0x0005:  // presses of a button since the last call
        if (static_cast<std::uint16_t>(frame.ebx) == 0) {
            set(frame.eax, 0);
            set(frame.ebx, mouse.presses);
            set(frame.ecx, mouse.x);
            set(frame.edx, mouse.y);
            mouse.presses = 0;
        } else {
            set(frame.eax, 0);
            set(frame.ebx, 0);
        }
        break;
    case 0x0011:  // CuteMouse's wheel interface
        if (script.wheel) {
            set(frame.eax, 0x574D);
            set(frame.ecx, 1);
        }
        break;
    default:
        break;
    }
}

// The program ends: its marks are in its data segment, which is SS now.
void programEnds()
{
    static const char signature[8] = {'L', 'C', 'D', 'M', 'A', 'R', 'K', 'S'};
    std::uint16_t at = 0;
    do {
        char bytes[8];
        realMode::copyFromFar(bytes, callerStackSegment, at, sizeof bytes);
        if (std::memcmp(bytes, signature, sizeof bytes) == 0) {
            realMode::copyFromFar(&programMarks, callerStackSegment, static_cast<std::uint16_t>(at + 8),
                                  sizeof programMarks);
            return;
        }
        at = static_cast<std::uint16_t>(at + 2);
    } while (at < 0xFFF0);
}

}  // namespace

extern "C" void dispatchInterrupt()
{
    Frame frame;
    const std::uint16_t at = static_cast<std::uint16_t>(callerStackPointer);
    realMode::copyFromFar(&frame, callerStackSegment, at, sizeof frame);
    chainRequested = 1;
    switch (frame.vector) {
    case 0x16:
        chainTarget = previous16;
        keyboardCall(frame);
        break;
    case 0x21:
        chainTarget = previous21;
        if (currentPsp() != dosProcess::programSegment())
            programEnds();
        break;
    case 0x33:
        chainTarget = previous33;
        mouseCall(frame);
        break;
    default:
        break;
    }
    realMode::copyToFar(callerStackSegment, at, &frame, sizeof frame);
}

namespace {

std::uint32_t hookVector(std::uint8_t vector, void (*hook)())
{
    Registers registers;
    registers.ax = static_cast<std::uint16_t>(0x3500 | vector);
    realMode::dos(registers);
    const std::uint32_t previous = static_cast<std::uint32_t>(registers.es) << 16 | registers.bx;
    registers = {};
    registers.ax = static_cast<std::uint16_t>(0x2500 | vector);
    registers.dx = offsetOf(reinterpret_cast<const void*>(hook));
    realMode::dos(registers);
    return previous;
}

void restoreVector(std::uint8_t vector, std::uint32_t previous)
{
    // DS:DX is the old handler; DS is changed only inside this call.
    Registers registers;
    registers.ax = static_cast<std::uint16_t>(0x2500 | vector);
    const std::uint16_t segment = static_cast<std::uint16_t>(previous >> 16);
    const std::uint16_t offset = static_cast<std::uint16_t>(previous);
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(registers.ax), "r"(segment), "d"(offset)
                 : "memory");
}

// Allocates all the free memory but `left` paragraphs; the block's
// segment, or 0.
std::uint16_t takeMemory(std::uint16_t left)
{
    if (left == 0)
        return 0;
    Registers registers;
    registers.ax = 0x4800;
    registers.bx = 0xFFFF;
    realMode::dos(registers);
    if (registers.bx <= left)
        return 0;
    const auto rest = static_cast<std::uint16_t>(registers.bx - left);
    registers = {};
    registers.ax = 0x4800;
    registers.bx = rest;
    realMode::dos(registers);
    return registers.carry() ? 0 : registers.ax;
}

void giveMemoryBack(std::uint16_t block)
{
    if (block == 0)
        return;
    Registers registers;
    registers.ax = 0x4900;
    registers.es = block;
    realMode::dos(registers);
}

[[noreturn]] void failWith(const char* message)
{
    std::fputs("keyfeed: ", stderr);
    std::fputs(message, stderr);
    std::fputs("\n", stderr);
    dosProcess::exitProcess(2);
}

void readScript(const char* path)
{
    int handle = -1;
    if (dosFiles::open(path, dosFiles::Access::read, handle) != 0)
        failWith("cannot open the script");
    std::uint16_t got = 0;
    dosFiles::read(handle, &script, sizeof script, got);
    if (got != sizeof script || std::memcmp(script.magic, "KEYS", 4) != 0)
        failWith("not a script");
    steps.resize(script.steps);
    for (feeder::Step& step : steps) {
        dosFiles::read(handle, &step, sizeof step, got);
        if (got != sizeof step)
            failWith("the script is cut short");
    }
    dosFiles::close(handle);
    escapesLeft = script.trailingEscapes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        failWith("usage: KEYFEED SCRIPT RECORDS PROGRAM [ARGUMENT...]");
    feederSegment = realMode::dataSegment();
    readScript(argv[1]);
    if (dosFiles::create(argv[2], recordsHandle) != 0)
        failWith("cannot create the records file");
    writeFont();

    std::string tail;
    for (int i = 4; i < argc; ++i)
        (tail += ' ') += argv[i];

    previous10 = hookVector(0x10, hook10);
    previous16 = hookVector(0x16, hook16);
    previous21 = hookVector(0x21, hook21);
    previous33 = hookVector(0x33, hook33);
    const std::uint16_t taken = takeMemory(script.freeParagraphs);
    timerInRateMode(true);
    deliveredAt = now();
    const int error = dosProcess::execute(argv[3], tail);
    giveMemoryBack(taken);
    const std::uint32_t busy = now() - deliveredAt;
    timerInRateMode(false);
    restoreVector(0x33, previous33);
    restoreVector(0x21, previous21);
    restoreVector(0x16, previous16);
    restoreVector(0x10, previous10);
    if (error != 0)
        failWith("cannot start the program");

    Registers registers;
    registers.ax = 0x4D00;
    realMode::dos(registers);
    writeScreen(feeder::RecordKind::exit, registers.ax, busy);
    dosFiles::close(recordsHandle);
    return 0;
}
