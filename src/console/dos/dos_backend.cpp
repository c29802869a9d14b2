#include "console/dos/dos_backend.h"

#include "console/dos/dos_process.h"
#include "console/dos/pc_keyboard.h"
#include "console/dos/real_mode.h"
#include "console/dos/utility_launch.h"
#include "console/model/text_screen.h"

#include <algorithm>
#include <cstdint>

namespace {

// DOS's error code for a program that did not fit in memory.
constexpr int notEnoughMemory = 8;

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

std::uint32_t dosBreakHandler;

// Until an interrupt (a key, the mouse, the timer) comes.
void idle()
{
    asm volatile("sti\n\thlt");
}

}  // namespace

DosBackend::DosBackend(const BackendOptions& options) : mouse_(options.mouse)
{
    dosBreakHandler = breakVector();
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

// One key from the BIOS, then what the mouse did, only while nothing is
// queued: a burst of keys waits in the BIOS's buffer rather than here.
void DosBackend::poll()
{
    if (!queue_.empty())
        return;
    KeyString key = pcKeyboard::takeKey();
    if (!key.empty())
        queue_.emplace_back(std::move(key));
    const bool graphics = shown_ != nullptr && shown_->mode() == ScreenMode::graphics;
    if (const std::optional<PcMouse::Event> event = mouse_.poll(graphics)) {
        using Action = PcMouse::Event::Action;
        const MouseEvent::Action action = event->action == Action::press     ? MouseEvent::Action::press
                                          : event->action == Action::wheelUp ? MouseEvent::Action::wheelUp
                                                                             : MouseEvent::Action::wheelDown;
        queue_.emplace_back(MouseEvent{action, event->row, event->col});
    }
}

// Ctrl-L paints the whole picture anew; a reader of keys alone passes over
// the mouse's events.
void DosBackend::settle(bool keysOnly)
{
    while (!queue_.empty() && (queue_.front().key == keys::ctrlL || (keysOnly && queue_.front().mouse))) {
        if (queue_.front().key == keys::ctrlL)
            repaint();
        queue_.erase(queue_.begin());
        poll();
    }
}

bool DosBackend::isReady(bool keysOnly) const
{
    return keysOnly ? std::any_of(queue_.begin(), queue_.end(), [](const InputEvent& input) { return !input.mouse; })
                    : !queue_.empty();
}

void DosBackend::waitFor(bool keysOnly)
{
    for (;;) {
        poll();
        settle(keysOnly);
        if (isReady(keysOnly))
            return;
        idle();
    }
}

KeyString DosBackend::readKey()
{
    poll();
    settle(true);
    if (queue_.empty())
        return {};
    KeyString key = queue_.front().key;
    queue_.erase(queue_.begin());
    return key;
}

void DosBackend::waitKey()
{
    waitFor(true);
}

InputEvent DosBackend::readInput()
{
    poll();
    settle(false);
    if (queue_.empty())
        return {};
    InputEvent input = queue_.front();
    queue_.erase(queue_.begin());
    return input;
}

void DosBackend::waitInput()
{
    waitFor(false);
}

void DosBackend::bell()
{
    display_.bell();
}

LaunchResult DosBackend::launch(const std::vector<std::string>& args, const TextScreen& screen)
{
    mouse_.hidePointer();
    display_.handOver(screen);
    setBreakVector(dosBreakHandler);
    const UtilityRun run = launchUtility(args);
    setBreakVector(ownBreakHandler());
    if (!run.failure.empty()) {
        dosProcess::writeText(2, run.failure);
        launchFailures_.note(run.why, run.subject, run.detail);
    }
    // Whatever the utility did to the screen goes at the next show().
    display_.invalidate();
    if (run.startError == 0)
        return LaunchResult::finished;
    return run.startError == notEnoughMemory ? LaunchResult::outOfMemory : LaunchResult::cannotStart;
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
