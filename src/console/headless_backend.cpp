#include "console/headless_backend.h"

#include "console/model/small_screen_notice.h"

namespace {

// Far more polls than any screen makes for one key: a loop that gets here is
// spinning.
constexpr long pollLimit = 20000;

}  // namespace

HeadlessBackend::HeadlessBackend(std::vector<InputEvent> script) : script_(std::move(script))
{
}

void HeadlessBackend::show(const TextScreen& screen)
{
    lastShown_ = screen;
    ++showCount_;
}

void HeadlessBackend::countPoll(const char* what)
{
    if (++polls_ > pollLimit)
        throw PollLimitExceeded(what);
}

void HeadlessBackend::resizeAt(std::size_t entry, int rows, int columns)
{
    resizes_.push_back({entry, rows, columns});
}

bool HeadlessBackend::isTooSmall() const
{
    return isTooSmallFor(rows_, columns_);
}

InputEvent HeadlessBackend::pollInput()
{
    countPoll("the program polled the keyboard without end");
    // An empty entry is a pause: nothing waits until the program waits.
    if (next_ < script_.size() && script_[next_].isEmpty())
        return {};
    for (const Resize& resize : resizes_) {
        if (resize.entry == next_) {
            rows_ = resize.rows;
            columns_ = resize.columns;
        }
    }
    // The first Esc after the script is kept too: it is the key that leaves.
    if (shownAtKey_.size() <= script_.size())
        shownAtKey_.push_back(lastShown_);
    if (next_ < script_.size())
        return script_[next_++];
    return keys::esc;
}

void HeadlessBackend::waitInput()
{
    countPoll("the program waited for input without end");
    while (next_ < script_.size() && script_[next_].isEmpty())
        ++next_;
}

LaunchResult HeadlessBackend::launch(const std::vector<std::string>& args, const TextScreen&)
{
    std::string line;
    for (const std::string& arg : args)
        line += (line.empty() ? "" : " ") + arg;
    launchedLines_.push_back(line);
    launchedArgs_.push_back(args);
    return launchResult_;
}

void HeadlessBackend::endProcess(const TextScreen& screen, int status)
{
    lastShown_ = screen;
    throw ProcessEnded{status};
}
