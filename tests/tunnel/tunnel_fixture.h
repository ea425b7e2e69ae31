#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "note_book.h"
#include "support/fake_gui_bridge.h"
#include "support/poll_loop.h"
#include "support/program_record.h"
#include "support/temp_dir.h"
#include "tunnel/openvpn.h"

namespace qirvo::test {

// A private program folder holding the stand-in "vpn.exe" and a
// configuration file, and a controller set up for it.
class TunnelFixture : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(TUNNEL_PROGRAM, dir_ + "/vpn.exe");
        NoteBook::take();
    }
    void TearDown() override {
        if (controller_) {
            stop(*controller_);
            controller_->WaitForMonitors();
            controller_.reset();
        }
    }

    // The controller, ready for a launch as the log-in button leaves it.
    tunnel::Openvpn& controller(tunnel::ThreadStarter startThread = {}) {
        tunnel::OpenvpnSetup setup;
        setup.gui = &gui_;
        setup.loop = &loop_;
        setup.eventFolder = dir_;
        setup.startThread = std::move(startThread);
        setup.scriptCheckStep = scriptCheckStep_;
        controller_ = std::make_unique<tunnel::Openvpn>(std::move(setup));
        controller_->ConfigName.assign("tovar.dat");
        controller_->PrepareTunnelPaths(dir_ + "/");
        controller_->Remote.assign("1.2.3.4 1194");
        controller_->UserName.assign("alice");
        controller_->Password.assign("secret");
        controller_->TunnelStateNotify = &NoteBook::record;
        controller_->TunnelLaunchNotify = [this] { ++launchNotes_; };
        controller_->TunnelStopNotify = [this] { ++stopNotes_; };
        return *controller_;
    }

    // Runs a launch on the loop until it ends: its result (0 as well when it
    // ended before its first wait).
    int launch(tunnel::Openvpn& tunnel) {
        int result = -2;
        tunnel.TunnelLaunchDone = [&result](int ended) { result = ended; };
        if (tunnel.StartTunnel(0) == 0) return 0;
        EXPECT_TRUE(loop_.runUntil([&result] { return result != -2; }));
        tunnel.TunnelLaunchDone = nullptr;
        return result;
    }

    // Runs a stop on the loop until it ends.
    void stop(tunnel::Openvpn& tunnel) {
        bool done = false;
        tunnel.TunnelStopDone = [&done] { done = true; };
        tunnel.ShutdownTunnel(0);
        EXPECT_TRUE(loop_.runUntil([&done] { return done; }, std::chrono::seconds(60)));
        tunnel.TunnelStopDone = nullptr;
    }

    // Writes the configuration file: the scenario steps, plus the event
    // folder the program must use.
    void writeConfig(const std::vector<std::string>& lines) {
        std::ofstream out(dir_ + "/tovar.dat");
        out << "@event-folder " << dir_ << "\n";
        for (const auto& line : lines) out << line << "\n";
    }

    // Lines of the program's record starting with kind, without the kind.
    std::vector<std::string> recorded(const std::string& kind) const {
        return recordedLines(dir_, kind);
    }

    std::string fileText(const std::string& name) const {
        return qirvo::test::fileContents(dir_ + "/" + name);
    }

    qirvo::test::TempDir temp_;
    const std::string dir_ = temp_.path().string();
    FakeGuiBridge gui_;
    PollLoop loop_;
    std::unique_ptr<tunnel::Openvpn> controller_;
    std::chrono::milliseconds scriptCheckStep_{std::chrono::seconds(1)};
    int launchNotes_ = 0;
    int stopNotes_ = 0;
};

}  // namespace qirvo::test
