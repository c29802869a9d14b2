#include "console/vt/terminal_replies.h"

#include <charconv>
#include <system_error>

namespace {

// DECRQM's Ps: 1 or 2 (set or reset) is a terminal that has the mode, 0 or
// 4 one that has not.
bool hasMode(std::string_view state)
{
    return state == "1" || state == "2";
}

void noteSynchronizedOutput(std::string_view state, TerminalReplies& replies)
{
    replies.synchronizedOutput |= hasMode(state);
}

void noteMouseReports(std::string_view state, TerminalReplies& replies)
{
    replies.mouseReports |= hasMode(state);
}

// DA1 is asked last: once it is in, so are the others.
void notePrimary(std::string_view, TerminalReplies& replies)
{
    replies.identity.primary = true;
}

// DA2's first number is the kind of terminal.
void noteKind(std::string_view numbers, TerminalReplies& replies)
{
    int kind = 0;
    if (std::from_chars(numbers.data(), numbers.data() + numbers.size(), kind).ec == std::errc())
        replies.identity.secondaryKind = kind;
}

void noteVersion(std::string_view text, TerminalReplies& replies)
{
    replies.identity.version = text;
}

// A reply is known by the bytes it opens and closes with; what lies between
// is what the terminal answered.
struct ReplyForm {
    std::string_view opening;
    std::string_view closing;
    void (*note)(std::string_view between, TerminalReplies& replies);
};

// clang-format off
constexpr ReplyForm replyForms[] = {
    {"\x1B[?2026;", "$y",     noteSynchronizedOutput},  // DECRQM ?2026
    {"\x1B[?1000;", "$y",     noteMouseReports},        // DECRQM ?1000
    {"\x1B[?",      "c",      notePrimary},             // DA1
    {"\x1B[>",      "c",      noteKind},                // DA2
    {"\x1BP>|",     "\x1B\\", noteVersion},             // XTVERSION
};
// clang-format on

}  // namespace

void noteReply(std::string_view reply, TerminalReplies& replies)
{
    for (const ReplyForm& form : replyForms) {
        const std::size_t ends = form.opening.size() + form.closing.size();
        if (reply.size() >= ends && reply.starts_with(form.opening) && reply.ends_with(form.closing)) {
            form.note(reply.substr(form.opening.size(), reply.size() - ends), replies);
            return;
        }
    }
}
