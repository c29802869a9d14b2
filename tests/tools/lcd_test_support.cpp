#include "lcd_test_support.h"

#include <sstream>

namespace lcdtest {

namespace {

// A copy of the built lcd that any user can run: the build folder may sit
// where only its owner can pass (a clone in /root), so another user gets
// this copy in a folder of mode 0755 of its own, made on first use and
// removed when the tests end.
class ReachableLcd {
public:
    ReachableLcd()
    {
        program = fs::path(folder.path()) / "lcd";
        fs::copy_file(LCD_SIMULATOR_PATH, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }

    ScratchDirectory folder{"lcdsim-bin", 0755};
    fs::path program;
};

const fs::path& reachableLcd()
{
    static const ReachableLcd copy;
    return copy.program;
}

}  // namespace

std::optional<State> stateEntries(const std::string& text)
{
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    State entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
            return std::nullopt;
        entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

Args lcdArguments(const Args& args, bool asOtherUser)
{
    Args text = {asOtherUser ? reachableLcd().string() : std::string(LCD_SIMULATOR_PATH)};
    text.insert(text.end(), args.begin(), args.end());
    return text;
}

ChildOutcome runLcd(const Args& args, ChildOptions options)
{
    if (!options.environment)
        options.environment.emplace();
    return runChild(lcdArguments(args, options.user.has_value()), options);
}

bool isCompleteState(const std::string& text)
{
    std::optional<State> entries = stateEntries(text);
    if (!entries || entries->size() != defaultState.size())
        return false;
    for (const auto& [key, value] : defaultState)
        if (!entries->contains(key))
            return false;
    return true;
}

std::string joined(const Args& args)
{
    std::string text = "lcd";
    for (const std::string& arg : args)
        text += " [" + arg + "]";
    return text;
}

SimulatorEnvironment LcdSimulatorTest::environment() const
{
    SimulatorEnvironment env;
    env.lcdState = statePath().string();
    env.lcdLog = logPath().string();
    return env;
}

State LcdSimulatorTest::savedState() const
{
    std::string text = readFile(statePath());
    std::optional<State> entries = stateEntries(text);
    EXPECT_TRUE(entries.has_value()) << text;
    return entries.value_or(State{});
}

}  // namespace lcdtest
