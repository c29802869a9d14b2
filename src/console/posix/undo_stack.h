#pragma once

// What start-up changed, kept as steps that are undone in the reverse order
// they were done, once, on whichever way out comes first.

#include <functional>
#include <utility>
#include <vector>

class UndoStack {
public:
    UndoStack() = default;
    ~UndoStack() { undo(); }

    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;

    // `step` undoes what was just done, or what is about to be.
    void push(std::function<void()> step) { steps_.push_back(std::move(step)); }

    // Runs every step, the last pushed first, and forgets them.
    void undo()
    {
        while (!steps_.empty()) {
            const std::function<void()> step = std::move(steps_.back());
            steps_.pop_back();
            step();
        }
    }

private:
    std::vector<std::function<void()>> steps_;
};
