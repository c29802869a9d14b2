/*
 * Checks that an UndoStack runs its pushed steps newest first and a single time each, whether
 * through undo() or when the stack goes out of scope.
 */
#include "console/posix/undo_stack.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UndoStack, UndoesTheLastStepFirstAndEachOnce)
{
    std::string undone;
    UndoStack undo;
    undo.push([&] { undone += "pipe "; });
    undo.push([&] { undone += "handlers "; });
    undo.push([&] { undone += "modes "; });
    undo.undo();
    EXPECT_EQ(undone, "modes handlers pipe ");
    undo.undo();
    EXPECT_EQ(undone, "modes handlers pipe ");
}

TEST(UndoStack, AStepPushedAfterAnUndoIsUndoneByTheNext)
{
    std::string undone;
    UndoStack undo;
    undo.push([&] { undone += "a "; });
    undo.undo();
    undo.push([&] { undone += "b "; });
    undo.undo();
    EXPECT_EQ(undone, "a b ");
}

TEST(UndoStack, GoingOutOfScopeUndoesWhatIsLeft)
{
    // Stands outside the inner scope because the steps append to it by reference while the stack
    // is being destroyed.
    std::string undone;
    {
        UndoStack undo;
        undo.push([&] { undone += "pipe "; });
        undo.push([&] { undone += "modes "; });
    }
    EXPECT_EQ(undone, "modes pipe ");
}

}  // namespace
