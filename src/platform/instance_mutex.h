#pragma once

#include <memory>
#include <string>

namespace qirvo::platform {

// A named, per-user guard that one process holds for its whole life. It is a
// kernel lock on a file in the user's private runtime folder, so the system
// frees it when the holder ends in any way (exit, crash, SIGKILL); the file
// itself staying behind means nothing.
class InstanceMutex {
public:
    enum class Result { Acquired, AlreadyExists, Failed };

    // Tries to take the guard called name. folder empty means the user's
    // private runtime folder.
    static Result acquire(const std::string& name, std::unique_ptr<InstanceMutex>& held,
                          const std::string& folder = {});

    ~InstanceMutex();
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;

private:
    explicit InstanceMutex(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace qirvo::platform
