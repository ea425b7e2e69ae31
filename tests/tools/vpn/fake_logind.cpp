// Stands in for logind in tests: on the system bus (DBUS_SYSTEM_BUS_ADDRESS,
// a private bus of the test's own) it takes the name org.freedesktop.login1
// and sends PrepareForSleep with each argument ("true": going to sleep,
// "false": awake again), then ends. Exit code 0 when all went out.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    sd_bus* bus = nullptr;
    int result = sd_bus_open_system(&bus);
    if (result >= 0) result = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
    for (int i = 1; result >= 0 && i < argc; ++i) {
        const int start = std::strcmp(argv[i], "true") == 0;
        result =
            sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "PrepareForSleep", "b", start);
    }
    if (result >= 0) result = sd_bus_flush(bus);
    sd_bus_flush_close_unref(bus);
    if (result < 0) std::fprintf(stderr, "fake_logind: %s\n", std::strerror(-result));
    return result < 0 ? 1 : 0;
}
