#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tunnel/tunnel_options.h"

namespace qirvo::test {

// What the state notification saw, one entry per call.
struct Note {
    int32_t state;
    int32_t authFailed;
    std::string address;
};

// The window's notification in these tests: records the slot as it was
// when called, on the monitor thread.
class NoteBook {
public:
    static void record(tunnel::TunnelOptions* options) {
        auto& slot = options->Connections[0];
        std::lock_guard lock(mutex());
        notes().push_back(
            {slot.State.load(), slot.AuthFailed.load(), std::string(slot.Address.view())});
    }
    static std::vector<Note> take() {
        std::lock_guard lock(mutex());
        return std::exchange(notes(), {});
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Note>& notes() {
        static std::vector<Note> n;
        return n;
    }
};

}  // namespace qirvo::test
