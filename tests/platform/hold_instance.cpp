// Takes the instance guard named on the command line in the folder named on
// the command line, prints what happened and, when it got the guard, holds
// it until killed.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/instance_mutex.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    using qirvo::platform::InstanceMutex;
    std::unique_ptr<InstanceMutex> held;
    switch (InstanceMutex::acquire(argv[1], held, argv[2])) {
        case InstanceMutex::Result::Acquired:
            std::puts("acquired");
            std::fflush(stdout);
            for (;;) pause();
        case InstanceMutex::Result::AlreadyExists:
            std::puts("already");
            return 0;
        case InstanceMutex::Result::Failed:
            std::puts("failed");
            return 1;
    }
    return 1;
}
