// The configuration check of "vpn.exe": only what a client configuration
// needs may reach openvpn while it holds the capability, and openvpn reads
// it as the check read it.
#include "config_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/case_name.h"

namespace {

using qirvo::vpn::checkConfigText;
using qirvo::vpn::describeRefusal;

// A certificate-shaped body for the inline <ca> block; the accepting test expects it handed on
// unchanged between the quoted opening tag and the closing tag.
const std::string kPem =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ0FLRQ==\n-----END CERTIFICATE-----\n";

// A refused text with the 1-based line and the directive the refusal must name, and a name for the
// case (what, through caseName).
struct RefusedCase {
    const char* what;
    std::string text;
    int line;
    // The directive is named as the check reads it, not as written. Leading dashes and quotes are
    // gone (DoubleDashed and Quoted give "plugin"), and a block keeps its brackets
    // ("<connection>"). When the reading itself fails, it is the whole text of the line ("remote
    // a\\b").
    const char* directive;
};

class ConfigRefusedTest : public testing::TestWithParam<RefusedCase> {};

// Besides naming the line and directive, a refusal must leave the text empty, so nothing of a
// refused configuration is handed on. Its description must contain "line N:" with the same N.
TEST_P(ConfigRefusedTest, NamesTheLineAndTheDirective) {
    const auto checked = checkConfigText(GetParam().text);
    ASSERT_TRUE(checked.refusal.has_value());
    EXPECT_EQ(checked.refusal->line, GetParam().line) << describeRefusal(*checked.refusal);
    EXPECT_EQ(checked.refusal->directive, GetParam().directive);
    EXPECT_TRUE(checked.text.empty());
    const std::string said = describeRefusal(*checked.refusal);
    EXPECT_NE(said.find("line " + std::to_string(GetParam().line) + ":"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    WhatAMemberTried, ConfigRefusedTest,
    testing::Values(
        RefusedCase{"PluginAfterAByteOrderMark", "\xEF\xBB\xBFplugin /tmp/x.so\n", 1, "plugin"},
        RefusedCase{"ConfigAfterAByteOrderMark", "\xEF\xBB\xBF" "config /tmp/other\n", 1, "config"},
        RefusedCase{"Providers", "client\nproviders /tmp/x\n", 2, "providers"},
        RefusedCase{"Pkcs11Providers", "pkcs11-providers /tmp/x.so\npkcs11-id x\n", 1,
                    "pkcs11-providers"},
        RefusedCase{"IgnoreUnknownOption",
                    "ignore-unknown-option <ca>\"\"\n<ca>\"\"\nplugin /tmp/x.so\n</ca>\n<//ca>x\n", 1,
                    "ignore-unknown-option"},
        RefusedCase{"AQuoteAfterATagIsNoBlock", "<ca>\"\"\nplugin /tmp/x.so\n</ca>\n", 1,
                    "<ca>\"\""},
        RefusedCase{"ForwardCompatible", "setenv FORWARD_COMPATIBLE 1\n", 1, "setenv"},
        RefusedCase{"SetenvOpt", "setenv opt plugin /tmp/x.so\n", 1, "setenv"},
        RefusedCase{"RouteThroughTheGateway", "route 10.0.0.0 255.0.0.0 net_gateway\n", 1, "route"},
        RefusedCase{"RedirectGateway", "redirect-gateway def1\n", 1, "redirect-gateway"},
        RefusedCase{"MakeATapDevice", "mktun\ndev-type tap\nuser nobody\n", 1, "mktun"},
        RefusedCase{"TapDevice", "dev-type tap\n", 1, "dev-type"},
        RefusedCase{"ChangeOfUser", "user nobody\n", 1, "user"},
        RefusedCase{"RemoveADevice", "rmtun\n", 1, "rmtun"},
        RefusedCase{"NamedDevice", "client\ndev tun9\n", 2, "dev"},
        RefusedCase{"DeviceNode", "dev-node /dev/net/tun\n", 1, "dev-node"}),
    qirvo::test::caseName<RefusedCase>);

// Also refuses by argument count and form, not only by name: one word too many, a number with a
// letter in it, a host that starts like an option, an unknown protocol.
INSTANTIATE_TEST_SUITE_P(
    ScriptsCodeFilesAndControl, ConfigRefusedTest,
    testing::Values(
        RefusedCase{"Up", "client\nup /tmp/x\n", 2, "up"},
        RefusedCase{"ScriptSecurityEvenLow", "script-security 1\n", 1, "script-security"},
        RefusedCase{"Management", "management /tmp/s unix\n", 1, "management"},
        RefusedCase{"LogFile", "log-append /tmp/x\n", 1, "log-append"},
        RefusedCase{"WritePid", "writepid /tmp/x\n", 1, "writepid"},
        RefusedCase{"Folder", "cd /tmp\n", 1, "cd"},
        RefusedCase{"Engine", "engine dynamic\n", 1, "engine"},
        RefusedCase{"DoubleDashed", "--plugin /tmp/x.so\n", 1, "plugin"},
        RefusedCase{"Quoted", "\"plugin\" /tmp/x.so\n", 1, "plugin"},
        RefusedCase{"ConnectionBlock", "<connection>\nremote a\n</connection>\n", 1,
                    "<connection>"},
        RefusedCase{"CredentialsBlock", "<auth-user-pass>\nu\np\n</auth-user-pass>\n", 1,
                    "<auth-user-pass>"},
        RefusedCase{"CredentialsFile", "auth-user-pass /tmp/secret\n", 1, "auth-user-pass"},
        RefusedCase{"TooManyArguments", "verb 3 4\n", 1, "verb"},
        RefusedCase{"NumberWithALetter", "keepalive 10 1x\n", 1, "keepalive"},
        RefusedCase{"HostLikeAnOption", "remote --up 1194\n", 1, "remote"},
        RefusedCase{"UnknownProtocol", "proto icmp\n", 1, "proto"},
        RefusedCase{"FaultOfTheReading", "client\nremote a\\b\n", 2, "remote a\\b"}),
    qirvo::test::caseName<RefusedCase>);

// An accepted text mixing what the reading must take: a byte order mark, CRLF, "#" and ";"
// comments, a single-quoted word, and inline blocks whose tags carry leading and trailing blanks.
TEST(ConfigCheckTest, AcceptsAClientConfigurationAndHandsItOnAsRead) {
    const std::string text =
        "\xEF\xBB\xBF# the operator's client settings\n"
        "client\r\n"
        "dev tun\n"
        "proto udp\n"
        "remote vpn-1.example.net 1194 udp\n"
        "resolv-retry infinite\n"
        "nobind\n"
        "persist-key\n"
        "persist-tun\n"
        "remote-cert-tls server\n"
        "verify-x509-name 'qirvo tunnel' name\n"
        "auth-user-pass\n"
        "auth-nocache\n"
        "connect-retry 1 5\n"
        "keepalive 10 120\n"
        "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\n"
        "tls-auth ta.key 1\n"
        "verb 3 ; chatty enough\n"
        "\n"
        "<ca>\n" +
        kPem +
        "</ca>\n"
        "  <tls-crypt>\n#\n-----BEGIN OpenVPN Static key V1-----\n00ff\n  </tls-crypt>  \n";
    const auto checked = checkConfigText(text);
    ASSERT_FALSE(checked.refusal.has_value()) << describeRefusal(*checked.refusal);
    // Each word is written back double-quoted, so a single-quoted word with a blank stays one
    // word.
    EXPECT_NE(checked.text.find("\"verify-x509-name\" \"qirvo tunnel\" \"name\"\n"),
              std::string::npos)
        << checked.text;
    // The opening tag is written as a quoted word, then the body as it was, then the bare closing
    // tag.
    EXPECT_NE(checked.text.find("\"<ca>\"\n" + kPem + "</ca>\n"), std::string::npos);
    EXPECT_EQ(checked.text.find("operator's"), std::string::npos);  // comments stay behind

    // Empty text has no entry to refuse and is accepted.
    EXPECT_FALSE(checkConfigText("").refusal.has_value());
}

TEST(ConfigCheckTest, AcceptsTheDeliveredConfiguration) {
    // Reads the file whose path the macro DELIVERED_CONFIG gives; the test fails if it cannot be
    // opened.
    std::ifstream file(DELIVERED_CONFIG);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    const auto checked = checkConfigText(text.str());
    ASSERT_FALSE(checked.refusal.has_value()) << describeRefusal(*checked.refusal);
}

}  // namespace
