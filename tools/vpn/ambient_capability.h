#pragma once

namespace qirvo::vpn {

// True when this program runs with more rights than the user who started
// it: its real and effective user or group ids differ (set-id), or, started
// by anybody but root, its permitted capability set is not empty (the file
// capability "cap_net_admin+ep" on "vpn.exe"). Such a run trusts nothing
// from its caller. Root's own runs are not counted: root gains nothing.
bool runsWithRightsOfItsOwn();

// Empties the effective set: this program itself never uses a capability;
// it only hands CAP_NET_ADMIN on (below). The permitted set stays.
void dropEffectiveCapabilities();

// While it lives, CAP_NET_ADMIN is ambient on the calling thread when this
// program holds it in its permitted set, so that a program started from
// this thread now (openvpn, which carries no file capabilities of its own)
// gets it and may create its tun device and set addresses and routes.
// Its end takes the capability out of the ambient and inheritable sets
// again, so that nothing started later gets it.
class AmbientNetAdmin {
public:
    AmbientNetAdmin();
    ~AmbientNetAdmin();
    AmbientNetAdmin(const AmbientNetAdmin&) = delete;
    AmbientNetAdmin& operator=(const AmbientNetAdmin&) = delete;

    // True when the capability is ambient now.
    bool raised() const { return raised_; }

private:
    bool raised_ = false;
};

// While it lives, CAP_NET_ADMIN is in this program's effective set, when
// its permitted set holds it, for a netlink request of its own (the kernel
// asks for it in the process that sends one). Its end empties the effective
// set again. A run without a capability of its own (root, or none at all)
// is left as it is.
class EffectiveNetAdmin {
public:
    EffectiveNetAdmin();
    ~EffectiveNetAdmin();
    EffectiveNetAdmin(const EffectiveNetAdmin&) = delete;
    EffectiveNetAdmin& operator=(const EffectiveNetAdmin&) = delete;

private:
    bool raised_ = false;
};

}  // namespace qirvo::vpn
