// A stand-in for "qirvo-webpanel" that draws nothing: it writes every line
// it is sent to the file named by its first argument and answers as its
// second argument says:
//   answers  "window P 0" and "loaded P 1" for each navigation, every ping
//   crashes  like answers, then aborts after its first navigation
//   hangs    answers its first ping, then reads on but answers nothing
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "controls/panel_protocol.h"

namespace protocol = qirvo::controls::panel_protocol;

namespace {

void say(const protocol::Message& message) {
    std::cout << protocol::encode(message) << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[2];
    FILE* log = std::fopen(argv[1], "a");
    if (log == nullptr) return 2;
    int pings = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
        const auto message = protocol::decode(line);
        if (!message) continue;
        if (message->word == protocol::Word::Ping) {
            if (mode != "hangs" || ++pings == 1) say({protocol::Word::Pong, 0, message->number, {}});
        } else if (message->word == protocol::Word::Navigate) {
            say({protocol::Word::Window, message->panel, 0, {}});
            say({protocol::Word::Loaded, message->panel, 1, {}});
            if (mode == "crashes") std::abort();
        } else if (message->word == protocol::Word::Script) {
            say({protocol::Word::Result, message->panel, message->number, "ran " + message->text});
        }
    }
    std::fprintf(log, "end of input\n");
    return 0;
}
