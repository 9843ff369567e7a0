// What the fuzz targets share: a scratch directory for the files of one
// input, and exit() turned into an exception while a target runs.
#pragma once

namespace fuzz {

// Makes a fresh directory under /tmp the working directory (the programs
// read and write fixed file names there), after turning the relative paths
// among the fuzzer's arguments into absolute ones, and sends the console
// text (standard output) to /dev/null. For LLVMFuzzerInitialize.
void enter_scratch_directory(int* argc, char*** argv);

// The programs end every input error through exit(). Inside a fuzz target
// such an exit is an answer, not the end of the process: the linker routes
// exit() to support.cpp (--wrap=exit), which throws while a target runs.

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
