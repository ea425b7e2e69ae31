#include "tunnel/tunnel_monitor.h"

#include <cstdio>

#include "platform/user_store.h"
#include "tunnel/output_line_reader.h"
#include "tunnel/tunnel_messages.h"
#include "tunnel/tunnel_program_texts.h"

namespace qirvo::tunnel {

namespace {

constexpr size_t kAddressMax = 15;

constexpr std::string_view kAuthFailureTexts[] = {
    "TLS Error: Need PEM pass phrase for private key",
    "EVP_DecryptFinal:bad decrypt",
    "PKCS12_parse:mac verify failure",
    kAuthFailedText,
    "Auth username is empty",
};

bool contains(std::string_view line, std::string_view text) {
    return line.find(text) != std::string_view::npos;
}

bool isCurrent(TunnelConnection& slot, uint64_t monitorId) { return slot.MonitorId == monitorId; }

std::FILE* openLog(MonitorLaunch& launch, TunnelConnection& slot) {
    std::string path(launch.options->LogDir.view());
    if (!path.empty() && path.back() != '/') path += '/';
    path = platform::writableFilePath(path + "log.txt");
    bool fits;
    {
        std::lock_guard lock(slot.HandleLock);
        fits = slot.LogPath.assign(path);
    }
    std::FILE* log = fits ? std::fopen(path.c_str(), "we") : nullptr;
    if (log == nullptr) {
        char message[1000];
        showTunnelMessage(*launch.gui,
                          formatMessage(message, sizeof message, msg::kLogOpenFailed, path));
    }
    return log;
}

}  // namespace

std::string_view ReportedAddress(std::string_view line, size_t start) {
    if (start >= line.size()) return {};
    std::string_view address = line.substr(start, kAddressMax);
    const size_t stop = address.find_first_of("/ ");
    return stop == std::string_view::npos ? address : address.substr(0, stop);
}

void InterpretTunnelLine(TunnelConnection& slot, std::string_view line) {
    const int32_t state = slot.State.load();
    if (state == tsConnecting) {
        for (const auto text : kAuthFailureTexts) {
            if (contains(line, text)) slot.AuthFailed.store(1);
        }
        const size_t at = line.find(kAddressText);
        if (at != std::string_view::npos) {
            slot.Address.assign(ReportedAddress(line, at + kAddressOffset));
            slot.State.store(tsConnected);
        }
    } else if (state == tsConnected) {
        if (contains(line, kRestartText)) slot.State.store(tsRestarting);
    }
}

void MonitorTunnelOutput(MonitorLaunch launch) {
    TunnelOptions* options = launch.options;
    TunnelConnection& slot = options->Connections[0];
    {
        std::lock_guard lock(slot.HandleLock);
        if (isCurrent(slot, launch.monitorId)) {
            slot.State.store(tsConnecting);
            slot.AuthFailed.store(0);
        }
    }
    std::FILE* log = openLog(launch, slot);

    OutputLineReader reader(*launch.gui);
    char line[kLineBufferSize];
    while (reader.NextOutputLine(launch.outputRead.get(), line) == 1) {
        bool current;
        {
            std::lock_guard lock(slot.HandleLock);
            current = isCurrent(slot, launch.monitorId);
        }
        // A monitor a newer launch has replaced only drains its output.
        if (!current) continue;
        if (log != nullptr) {
            std::fputs(line, log);
            std::fputc('\n', log);
            std::fflush(log);
        }
        if (line[0] == '\0') continue;
        if (const TunnelStateRoutine* notify = slot.StateNotify.load()) (*notify)(options);
        std::lock_guard lock(slot.HandleLock);
        if (isCurrent(slot, launch.monitorId)) InterpretTunnelLine(slot, line);
    }

    if (log != nullptr) std::fclose(log);
    {
        std::lock_guard lock(slot.HandleLock);
        if (slot.InputWrite == launch.inputWrite.get()) slot.InputWrite = -1;
        if (slot.OutputRead == launch.outputRead.get()) slot.OutputRead = -1;
        if (slot.StopEvent == launch.stopEvent) slot.StopEvent.reset();
        if (isCurrent(slot, launch.monitorId)) slot.State.store(tsEnded);
    }
    launch.inputWrite.reset();
    launch.outputRead.reset();
    launch.stopEvent.reset();
}

}  // namespace qirvo::tunnel
