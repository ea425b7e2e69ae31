#include "platform/instance_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_dir.h"

namespace qirvo::platform {

InstanceMutex::Result InstanceMutex::acquire(const std::string& name,
                                             std::unique_ptr<InstanceMutex>& held,
                                             const std::string& folder) {
    const std::optional<std::string> dir = folderOrUserRuntimeDir(folder);
    if (!dir) return Result::Failed;
    const std::string path = *dir + "/" + name + ".lock";
    // Close-on-exec: a tunnel program or script started by us must not
    // inherit the lock and keep it after we are gone.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    held.reset(new InstanceMutex(fd));
    return Result::Acquired;
}

InstanceMutex::~InstanceMutex() { close(fd_); }

}  // namespace qirvo::platform
