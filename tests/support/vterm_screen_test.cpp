#include "support/vterm_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Told to answer as xterm, the emulator answers XTVERSION in its place
// among libvterm's own answers (DA2 here, then DA1), however the question
// is cut into writes; untold, it does not answer at all.
TEST(VtermScreen, AnswersTheVersionQuestionInItsPlace)
{
    const std::string questions = "\x1b[>0q\x1b[>c\x1b[c";
    const std::string xtermAnswer = "\x1bP>|XTerm(354)\x1b\\";
    for (std::size_t split = 0; split <= questions.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        VtermScreen told(25, 80);
        told.answerVersion("XTerm(354)");
        told.feed(questions.substr(0, split));
        told.feed(questions.substr(split));
        EXPECT_EQ(told.output().rfind(xtermAnswer, 0), 0u) << told.output();
        EXPECT_EQ(told.output().find(xtermAnswer, 1), std::string::npos) << "answered once";

        VtermScreen untold(25, 80);
        untold.feed(questions.substr(0, split));
        untold.feed(questions.substr(split));
        EXPECT_EQ(untold.output().find("\x1bP>|"), std::string::npos);
        EXPECT_NE(untold.output().find("\x1b[?1;2c"), std::string::npos) << "DA1 answered";
    }
}

}  // namespace
