#include "console/headless_backend.h"

namespace {

// Far more polls than any screen makes for one key: a loop that gets here is
// spinning.
constexpr long pollLimit = 20000;

}  // namespace

HeadlessBackend::HeadlessBackend(std::vector<KeyString> script) : script_(std::move(script)) {}

void HeadlessBackend::show(const TextScreen& screen)
{
    lastShown_ = screen;
    ++showCount_;
}

KeyString HeadlessBackend::readKey()
{
    if (++polls_ > pollLimit)
        throw PollLimitExceeded("the program polled the keyboard without end");
    // An empty key is a pause: nothing waits until the program waits.
    if (next_ < script_.size() && script_[next_].empty())
        return {};
    // The first Esc after the script is kept too: it is the key that leaves.
    if (shownAtKey_.size() <= script_.size())
        shownAtKey_.push_back(lastShown_);
    if (next_ < script_.size())
        return script_[next_++];
    return keys::esc;
}

void HeadlessBackend::waitKey()
{
    if (++polls_ > pollLimit)
        throw PollLimitExceeded("the program waited for keys without end");
    while (next_ < script_.size() && script_[next_].empty())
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
