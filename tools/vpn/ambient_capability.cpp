#include "ambient_capability.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qirvo::vpn {

bool passNetAdminToChildren() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (CAP_NET_ADMIN % 32);
    auto& word = data[CAP_NET_ADMIN / 32];
    if ((word.permitted & bit) == 0) return false;
    // An ambient capability must be both permitted and inheritable.
    word.inheritable |= bit;
    if (syscall(SYS_capset, &header, data) != 0) return false;
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0) == 0;
}

}  // namespace qirvo::vpn
