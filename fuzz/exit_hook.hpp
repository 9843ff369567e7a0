// The programs end every input error through exit(). Inside a fuzz target
// such an exit is an answer, not the end of the process: the linker routes
// exit() here (--wrap=exit), and while a target runs it throws instead.
#pragma once

namespace fuzz {

// Thrown by exit() while a target runs.
struct ExitCalled {
    int status;
};

// Runs body with exit() turned into ExitCalled; returns whether it exited.
template <class Body>
bool exits(Body&& body, int* status = nullptr);

void set_exit_throws(bool on);

template <class Body>
bool exits(Body&& body, int* status)
{
    set_exit_throws(true);
    try {
        body();
    } catch (const ExitCalled& e) {
        set_exit_throws(false);
        if (status) *status = e.status;
        return true;
    }
    set_exit_throws(false);
    return false;
}

} // namespace fuzz
