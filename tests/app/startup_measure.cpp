// Measures one start of a program with a window, for scripts/measure-startup.
//
//   startup_measure [--peak-after MS] [--idle MS] [--minimize] -- PROGRAM [ARGS...]
//
// Starts PROGRAM on the X display of $DISPLAY and prints one line of numbers:
//   MAPPED_MS   from exec to the first map of a top-level window of the program
//   PEAK_KB     the program's VmHWM, --peak-after ms (default 3000) after the map
//   PSS_KB      with --idle: the proportional set size of the program and
//               every process below it except "vpn.exe" and openvpn, --idle ms
//               after the map (and after minimizing its window with
//               --minimize, which needs xdotool and a window manager)
//   BACK_MS     with --minimize: from restoring the window to the point
//               --watch X,Y of the window (window coordinates, default in
//               the top web panel) showing again what it showed before the
//               window was minimized; -1 when that was white (no page yet)
//               or does not come back within 30 s
// then ends the program with SIGTERM. Exits 1 when no window came within
// 60 s.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

long windowPid(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom) {
    auto* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4) {
        pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return pid;
}

std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    }
    return "";
}

long kilobytes(const std::string& value) { return std::strtol(value.c_str(), nullptr, 10); }

// The process and every process below it.
std::vector<pid_t> tree(pid_t root) {
    std::vector<pid_t> found{root};
    bool grew = true;
    std::set<pid_t> known{root};
    while (grew) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            const pid_t parent = static_cast<pid_t>(kilobytes(statusField(pid, "PPid")));
            if (known.count(parent) && !known.count(pid)) {
                known.insert(pid);
                found.push_back(pid);
                grew = true;
            }
        }
    }
    return found;
}

long pss(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) return kilobytes(line.substr(4));
    }
    return 0;
}

// The colour the window shows at a point (0xRRGGBB), or -1.
long pixel(xcb_connection_t* x, xcb_window_t window, int px, int py) {
    auto* reply = xcb_get_image_reply(
        x,
        xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(px),
                      static_cast<int16_t>(py), 1, 1, ~0u),
        nullptr);
    if (reply == nullptr) return -1;
    long colour = -1;
    if (xcb_get_image_data_length(reply) >= 3) {
        const uint8_t* bytes = xcb_get_image_data(reply);
        colour = bytes[2] << 16 | bytes[1] << 8 | bytes[0];
    }
    std::free(reply);
    return colour;
}

}  // namespace

int main(int argc, char** argv) {
    int peakAfter = 3000;
    int idle = -1;
    bool minimize = false;
    int watchX = 200;
    int watchY = 90;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        const std::string option = argv[at];
        if (option == "--peak-after" && at + 1 < argc) {
            peakAfter = std::atoi(argv[++at]);
        } else if (option == "--idle" && at + 1 < argc) {
            idle = std::atoi(argv[++at]);
        } else if (option == "--minimize") {
            minimize = true;
        } else if (option == "--watch" && at + 1 < argc &&
                   std::sscanf(argv[at + 1], "%d,%d", &watchX, &watchY) == 2) {
            ++at;
        } else {
            std::fprintf(stderr, "startup_measure: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (at + 1 >= argc) {
        std::fputs("usage: startup_measure [--peak-after MS] [--idle MS] [--minimize] -- PROGRAM [ARGS...]\n",
                   stderr);
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fputs("startup_measure: no X display\n", stderr);
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = atom(x, "_NET_WM_PID");
    xcb_flush(x);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Its own output is not ours to print.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[at + 1], argv + at + 1);
        _exit(127);
    }
    double mappedMs = -1;
    xcb_window_t mapped = 0;
    const int fd = xcb_get_file_descriptor(x);
    while (mappedMs < 0) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(x)) != nullptr) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // A window manager maps windows inside frames of its own:
                // each new window is also watched itself. The window may
                // have been mapped before the watch began; its state, asked
                // after the watch, says so, and any later map is reported.
                const xcb_window_t window =
                    reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
                const uint32_t own = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &own);
                auto* state = xcb_get_window_attributes_reply(
                    x, xcb_get_window_attributes(x, window), nullptr);
                if (state != nullptr && state->map_state != XCB_MAP_STATE_UNMAPPED &&
                    !state->override_redirect && mappedMs < 0 &&
                    windowPid(x, window, pidAtom) == child) {
                    mappedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    mapped = window;
                }
                std::free(state);
            } else if (type == XCB_MAP_NOTIFY && mappedMs < 0) {
                const auto now = Clock::now();
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (!map->override_redirect && windowPid(x, map->window, pidAtom) == child) {
                    mappedMs = std::chrono::duration<double, std::milli>(now - start).count();
                    mapped = map->window;
                }
            }
            std::free(event);
        }
        if (mappedMs >= 0) break;
        pollfd wait{fd, POLLIN, 0};
        if (std::chrono::duration<double>(Clock::now() - start).count() > 60 ||
            poll(&wait, 1, 1000) < 0 || xcb_connection_has_error(x)) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            std::fputs("startup_measure: no window within 60 s\n", stderr);
            return 1;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(peakAfter));
    const long peak = kilobytes(statusField(child, "VmHWM"));
    std::printf("%.1f %ld", mappedMs, peak);
    if (idle >= 0) {
        const long shown = pixel(x, mapped, watchX, watchY);
        if (minimize) {
            const std::string command = "xdotool windowminimize " + std::to_string(mapped);
            if (std::system(command.c_str()) != 0) std::fputs("startup_measure: xdotool failed\n", stderr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(idle));
        long total = 0;
        for (const pid_t pid : tree(child)) {
            const std::string name = statusField(pid, "Name");
            if (name.find("vpn.exe") != std::string::npos || name.find("openvpn") != std::string::npos) {
                continue;
            }
            total += pss(pid);
        }
        std::printf(" %ld", total);
        if (minimize) {
            const std::string command = "xdotool windowactivate " + std::to_string(mapped);
            const auto restored = Clock::now();
            if (std::system(command.c_str()) != 0) std::fputs("startup_measure: xdotool failed\n", stderr);
            double backMs = -1;
            while (shown != 0xffffff && shown >= 0 &&
                   std::chrono::duration<double>(Clock::now() - restored).count() < 30) {
                if (pixel(x, mapped, watchX, watchY) == shown) {
                    backMs = std::chrono::duration<double, std::milli>(Clock::now() - restored).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::printf(" %.1f", backMs);
        }
    }
    std::printf("\n");
    std::fflush(stdout);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    xcb_disconnect(x);
    return 0;
}
