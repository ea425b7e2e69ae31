// Opens a named event from a second process, as the tunnel program does.
// Usage: event_holder FOLDER NAME wait|set-and-hold
//   wait:          prints "ready", waits up to 10 s; exit 0 when set, 1 if not
//   set-and-hold:  sets the event, prints "ready", then holds it until killed
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/named_event.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto event = qirvo::platform::NamedEvent::createOrOpen(argv[2], argv[1]);
    if (!event) return 3;
    if (std::strcmp(argv[3], "wait") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        return event->wait(10000) ? 0 : 1;
    }
    event->set();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
