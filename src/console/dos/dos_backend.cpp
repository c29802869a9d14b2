#include "console/dos/dos_backend.h"

#include "common/dos/dos_process.h"
#include "common/dos/real_mode.h"
#include "console/dos/pc_keyboard.h"
#include "console/dos/utility_launch.h"
#include "console/model/text_screen.h"

#include <cstdint>

namespace {

// DOS calls INT 23h when it meets Ctrl-C or Ctrl-Break, and by default ends
// the program. The shell reads both as keys instead; the utility it starts
// gets DOS's own handler back.
extern "C" void ignoreBreak();
asm(".section .text.ignoreBreak,\"ax\",@progbits\n"
    "ignoreBreak:\n"
    "  iret\n"
    ".previous\n");

std::uint32_t breakVector()
{
    realMode::Registers registers;
    registers.ax = 0x3523;
    realMode::dos(registers);
    return static_cast<std::uint32_t>(registers.es) << 16 | registers.bx;
}

// INT 21h AH=25h takes the handler in DS:DX, DS changed only here.
void setBreakVector(std::uint32_t handler)
{
    const auto segment = static_cast<std::uint16_t>(handler >> 16);
    const auto offset = static_cast<std::uint16_t>(handler);
    asm volatile("pushw %%ds\n\tmovw %w0, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "r"(segment), "d"(offset), "a"(0x2523)
                 : "memory");
}

std::uint32_t ownBreakHandler()
{
    std::uint16_t code;
    asm("movw %%cs, %0" : "=r"(code));
    return static_cast<std::uint32_t>(code) << 16 | reinterpret_cast<std::uint32_t>(&ignoreBreak);
}

}  // namespace

DosBackend::DosBackend(const BackendOptions& options) : mouse_(options.mouse), dosBreakHandler_(breakVector())
{
    setBreakVector(ownBreakHandler());
}

void DosBackend::show(const TextScreen& screen)
{
    shown_ = &screen;
    mouse_.hidePointer();
    display_.show(screen);
    if (screen.mode() == ScreenMode::text)
        mouse_.showPointer();
}

void DosBackend::repaint()
{
    display_.invalidate();
    if (shown_ != nullptr)
        show(*shown_);
}

// A key the BIOS holds, else what the mouse did.
InputEvent DosBackend::pollInput()
{
    if (const KeyString key = pcKeyboard::takeKey(); !key.empty())
        return key;
    const bool graphics = shown_ != nullptr && shown_->mode() == ScreenMode::graphics;
    if (const std::optional<MouseEvent> event = mouse_.poll(graphics))
        return *event;
    return {};
}

// Until an interrupt (a key, the mouse, the timer) comes.
void DosBackend::waitInput()
{
    asm volatile("sti\n\thlt");
}

void DosBackend::bell()
{
    display_.bell();
}

LaunchResult DosBackend::launch(const std::vector<std::string>& args, const TextScreen& screen)
{
    mouse_.hidePointer();
    display_.handOver(screen);
    setBreakVector(dosBreakHandler_);
    const UtilityRun run = launchUtility(args);
    setBreakVector(ownBreakHandler());
    if (!run.failure.empty()) {
        dosProcess::writeText(2, run.failure);
        launchFailures_.note(run.why, run.subject, run.detail);
    }
    // Whatever the utility did to the screen goes at the next show().
    display_.invalidate();
    return run.result;
}

void DosBackend::endProcess(const TextScreen& screen, int status)
{
    mouse_.release();
    display_.leave(screen);
    // After the banner, where it stays.
    dosProcess::writeText(2, launchFailures_.summary());
    dosProcess::exitProcess(status);
}

std::unique_ptr<ConsoleBackend> openPlatformBackend(const BackendOptions& options)
{
    if (!PcDisplay::isVga()) {
        dosProcess::writeText(2, "lcdshell: needs a VGA in colour, for text mode 3 and the 256-colour mode\n");
        dosProcess::exitProcess(1);
    }
    return std::make_unique<DosBackend>(options);
}
