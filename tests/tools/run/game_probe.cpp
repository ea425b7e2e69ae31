// The game of the qirvo-run tests: prints what it was given and where it
// runs, one line each, and ends with status 7:
//   cgroup PATH         its cgroup v2 path, from /proc/self/cgroup
//   args A|B|...        its arguments after its name
//   env VALUE           $QIRVO_PROBE
//   fds 0 1 2 ...       its open descriptors
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

int main(int argc, char** argv) {
    {
        std::ifstream cgroups("/proc/self/cgroup");
        std::string line;
        while (std::getline(cgroups, line)) {
            if (line.rfind("0::", 0) == 0) std::printf("cgroup %s\n", line.c_str() + 3);
        }
    }
    std::string args;
    for (int i = 1; i < argc; ++i) args += (i > 1 ? "|" : "") + std::string(argv[i]);
    std::printf("args %s\n", args.c_str());
    const char* value = std::getenv("QIRVO_PROBE");
    std::printf("env %s\n", value != nullptr ? value : "(unset)");
    std::set<int> fds;
    DIR* folder = opendir("/proc/self/fd");
    while (const dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
        if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
    }
    if (folder != nullptr) fds.erase(dirfd(folder));
    if (folder != nullptr) closedir(folder);
    std::string list;
    for (const int fd : fds) list += (list.empty() ? "" : " ") + std::to_string(fd);
    std::printf("fds %s\n", list.c_str());
    return 7;
}
