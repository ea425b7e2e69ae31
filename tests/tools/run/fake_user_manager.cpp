// Stands in for the user's systemd in tests: on the user bus
// (DBUS_SESSION_BUS_ADDRESS, a private bus of the test's own) it takes the
// name org.freedesktop.systemd1 and answers StartTransientUnit as systemd
// does for a scope: it makes the scope's folder, "FOLDER/SLICE/NAME", in a
// cgroup of the test's own, writes each of the PIDs into its cgroup.procs,
// answers with a job, and then sends JobRemoved for it with the result
// "done". Each request is printed as one line,
//   scope NAME SLICE PID... - DESCRIPTION
// and "ready" once the name is taken. It runs until it is ended.
//
//   fake_user_manager FOLDER [RESULT]
// RESULT, when given, is the job's result instead of "done"; the PIDs are
// then not moved.
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kInterface = "org.freedesktop.systemd1.Manager";

std::string gFolder;
std::string gResult = "done";
unsigned gJobs = 0;

bool place(const std::string& folder, const std::vector<uint32_t>& pids) {
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    for (const uint32_t pid : pids) {
        const int procs = open((folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        const std::string text = std::to_string(pid) + "\n";
        const bool written = procs >= 0 && write(procs, text.data(), text.size()) ==
                                               static_cast<ssize_t>(text.size());
        if (procs >= 0) close(procs);
        if (!written) return false;
    }
    return true;
}

int startTransientUnit(sd_bus_message* message, void*, sd_bus_error* error) {
    const char* name = nullptr;
    const char* mode = nullptr;
    std::string slice, description;
    std::vector<uint32_t> pids;
    int r = sd_bus_message_read(message, "ss", &name, &mode);
    if (r >= 0) r = sd_bus_message_enter_container(message, 'a', "(sv)");
    while (r >= 0 && (r = sd_bus_message_enter_container(message, 'r', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(message, "s", &key);
        if (r < 0) break;
        if (std::strcmp(key, "PIDs") == 0) {
            r = sd_bus_message_enter_container(message, 'v', "au");
            if (r >= 0) r = sd_bus_message_enter_container(message, 'a', "u");
            uint32_t pid = 0;
            while (r >= 0 && (r = sd_bus_message_read(message, "u", &pid)) > 0) pids.push_back(pid);
            if (r >= 0) r = sd_bus_message_exit_container(message);
            if (r >= 0) r = sd_bus_message_exit_container(message);
        } else if (std::strcmp(key, "Slice") == 0 || std::strcmp(key, "Description") == 0) {
            const char* value = nullptr;
            r = sd_bus_message_read(message, "v", "s", &value);
            if (r >= 0) (std::strcmp(key, "Slice") == 0 ? slice : description) = value;
        } else {
            r = sd_bus_message_skip(message, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(message);
    }
    if (r < 0) return sd_bus_error_set_errno(error, r);

    std::printf("scope %s %s", name, slice.c_str());
    for (const uint32_t pid : pids) std::printf(" %u", pid);
    std::printf(" - %s\n", description.c_str());
    std::fflush(stdout);

    std::string folder = gFolder;
    if (!slice.empty()) {
        folder += "/" + slice;
        mkdir(folder.c_str(), 0755);
    }
    folder += "/" + std::string(name);
    if (gResult == "done" && !place(folder, pids))
        return sd_bus_error_set(error, "org.freedesktop.systemd1.UnitFailed", "cannot place");

    const unsigned id = ++gJobs;
    const std::string job = "/org/freedesktop/systemd1/job/" + std::to_string(id);
    r = sd_bus_reply_method_return(message, "o", job.c_str());
    if (r >= 0) {
        r = sd_bus_emit_signal(sd_bus_message_get_bus(message), kPath, kInterface, "JobRemoved",
                               "uoss", id, job.c_str(), name, gResult.c_str());
    }
    return r < 0 ? r : 1;
}

const sd_bus_vtable kVtable[] = {SD_BUS_VTABLE_START(0),
                                 SD_BUS_METHOD("StartTransientUnit", "ssa(sv)a(sa(sv))", "o",
                                               startTransientUnit, SD_BUS_VTABLE_UNPRIVILEGED),
                                 SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gFolder = argv[1];
    if (argc > 2) gResult = argv[2];
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, kPath, kInterface, kVtable, nullptr);
    if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.systemd1", 0);
    if (r < 0) {
        std::fprintf(stderr, "fake_user_manager: %s\n", std::strerror(-r));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
    }
}
