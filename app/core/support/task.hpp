#pragma once
// Handle of a background task that can be cancelled before it runs or between its steps.
namespace quillora {

class TaskHandle {
public:
    virtual ~TaskHandle() = default;
    // Idempotent; a task that has already started its current step finishes that step.
    virtual void cancel() = 0;
};

}  // namespace quillora
