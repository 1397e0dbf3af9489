// The product form's modal boxes on the GUI thread: the services count the
// boxes they show, and the window timers hold their ticks while one is up.
#pragma once

namespace quorvel::ui::detail {

// One box up for the scope's life (GUI thread only).
class ModalBoxScope {
public:
    ModalBoxScope();
    ~ModalBoxScope();
    ModalBoxScope(const ModalBoxScope&) = delete;
    ModalBoxScope& operator=(const ModalBoxScope&) = delete;
};

// True while a box is up on this thread (without an application, any thread).
bool InModalBoxHere();

}  // namespace quorvel::ui::detail
