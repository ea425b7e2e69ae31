/*
 * Reads and writes the calling thread's capability sets through raw capget and capset. With them
 * it checks for raised rights, drops effective capabilities, and through two guard classes holds
 * CAP_NET_ADMIN ambient or effective for the guard's lifetime. Each operation reads both 32-bit
 * words of the version 3 sets, changes the bits it needs, and writes them back. A failed read
 * leaves the sets untouched and the guard's flag false.
 */
#include "ambient_capability.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qirvo::vpn {

namespace {

struct CapabilitySets {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};

    bool read() { return syscall(SYS_capget, &header, data) == 0; }
    bool write() { return syscall(SYS_capset, &header, data) == 0; }
};

// CAP_NET_ADMIN is capability 12, so its bit lies in word 0 with mask 1 << 12.
constexpr unsigned kNetAdminBit = 1u << (CAP_NET_ADMIN % 32);
constexpr int kNetAdminWord = CAP_NET_ADMIN / 32;

}  // namespace

bool runsWithRightsOfItsOwn() {
    if (getuid() != geteuid() || getgid() != getegid()) return true;
    if (getuid() == 0) return false;
    CapabilitySets sets;
    // Sets that cannot be read are taken as held: the careful side.
    if (!sets.read()) return true;
    return sets.data[0].permitted != 0 || sets.data[1].permitted != 0;
}

void dropEffectiveCapabilities() {
    CapabilitySets sets;
    if (!sets.read()) return;
    sets.data[0].effective = 0;
    sets.data[1].effective = 0;
    sets.write();
}

AmbientNetAdmin::AmbientNetAdmin() {
    CapabilitySets sets;
    if (!sets.read() || (sets.data[kNetAdminWord].permitted & kNetAdminBit) == 0) return;
    // An ambient capability must be both permitted and inheritable.
    sets.data[kNetAdminWord].inheritable |= kNetAdminBit;
    if (!sets.write()) return;
    raised_ = prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0) == 0;
}

AmbientNetAdmin::~AmbientNetAdmin() {
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    CapabilitySets sets;
    if (!sets.read()) return;
    sets.data[kNetAdminWord].inheritable &= ~kNetAdminBit;
    sets.write();
}

EffectiveNetAdmin::EffectiveNetAdmin() {
    CapabilitySets sets;
    if (!sets.read()) return;
    if ((sets.data[kNetAdminWord].effective & kNetAdminBit) != 0) {
        effective_ = true;
        return;
    }
    if ((sets.data[kNetAdminWord].permitted & kNetAdminBit) == 0) return;
    sets.data[kNetAdminWord].effective |= kNetAdminBit;
    // raisedHere_ is set only when this object itself raised the bit, so the destructor lowers
    // only what it raised.
    effective_ = raisedHere_ = sets.write();
}

EffectiveNetAdmin::~EffectiveNetAdmin() {
    if (!raisedHere_) return;
    CapabilitySets sets;
    if (!sets.read()) return;
    sets.data[kNetAdminWord].effective &= ~kNetAdminBit;
    sets.write();
}

}  // namespace qirvo::vpn
