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

// While it lives, CAP_NET_ADMIN is in the effective set of the calling
// thread when this program holds it in its permitted set, for this
// program's own netlink requests: the kernel looks for it in the effective
// set both when such a socket is opened and when a request is sent on it.
// Capabilities belong to threads: the requests must go out from the thread
// that made the object. Its end puts the effective set back as it was (an
// empty one stays empty; root's full one stays full). It hands nothing on:
// the inheritable and ambient sets do not change.
class EffectiveNetAdmin {
public:
    EffectiveNetAdmin();
    ~EffectiveNetAdmin();
    EffectiveNetAdmin(const EffectiveNetAdmin&) = delete;
    EffectiveNetAdmin& operator=(const EffectiveNetAdmin&) = delete;

    // True when the capability is effective now (raised here or already).
    bool effective() const { return effective_; }

private:
    bool effective_ = false;
    bool raisedHere_ = false;
};

}  // namespace qirvo::vpn
