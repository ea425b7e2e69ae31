// Stands in for logind in tests: on the system bus (DBUS_SYSTEM_BUS_ADDRESS,
// a private bus of the test's own) it takes the name org.freedesktop.login1
// and sends PrepareForSleep with each argument ("true": going to sleep,
// "false": awake again), then ends. Exit code 0 when all went out.
//
// With --outsider first it is somebody else on the bus: it takes no name
// and sends the same signal, with logind's path and interface, to every
// program on the bus by its unique name.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";

// The unique names of every program on the bus but us.
std::vector<std::string> others(sd_bus* bus) {
    char** names = nullptr;
    std::vector<std::string> found;
    if (sd_bus_list_names(bus, &names, nullptr) < 0) return found;
    const char* own = nullptr;
    sd_bus_get_unique_name(bus, &own);
    for (char** name = names; *name != nullptr; ++name) {
        if ((*name)[0] == ':' && (own == nullptr || std::strcmp(*name, own) != 0))
            found.emplace_back(*name);
        free(*name);
    }
    free(names);
    return found;
}

int sendTo(sd_bus* bus, const char* destination, int start) {
    sd_bus_message* message = nullptr;
    int result = sd_bus_message_new_signal(bus, &message, kPath, kInterface, "PrepareForSleep");
    if (result >= 0 && destination != nullptr)
        result = sd_bus_message_set_destination(message, destination);
    if (result >= 0) result = sd_bus_message_append(message, "b", start);
    if (result >= 0) result = sd_bus_send(bus, message, nullptr);
    sd_bus_message_unref(message);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const bool outsider = argc > 1 && std::strcmp(argv[1], "--outsider") == 0;
    sd_bus* bus = nullptr;
    int result = sd_bus_open_system(&bus);
    if (result >= 0 && !outsider) result = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
    for (int i = outsider ? 2 : 1; result >= 0 && i < argc; ++i) {
        const int start = std::strcmp(argv[i], "true") == 0;
        if (!outsider) {
            result = sendTo(bus, nullptr, start);
            continue;
        }
        for (const std::string& name : others(bus)) {
            if (result >= 0) result = sendTo(bus, name.c_str(), start);
        }
    }
    if (result >= 0) result = sd_bus_flush(bus);
    sd_bus_flush_close_unref(bus);
    if (result < 0) std::fprintf(stderr, "fake_logind: %s\n", std::strerror(-result));
    return result < 0 ? 1 : 0;
}
