// The policy rule of a tunnel's games: its numbers, its messages, and which
// rules a start takes for leftovers of a killed run.
#include "game_route.h"

#include <gtest/gtest.h>
#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace qirvo::vpn;

// Mark and table are equal: a fixed top byte with the index in the low 24 bits, so 7 gives
// 0x51000007. 0xffffff is the largest index that fits; 0x1000000 needs a 25th bit, and zero and
// negatives have none.
TEST(GameRouteNumbersTest, MarkAndTableCarryTheTagAndTheDeviceIndex) {
    const struct {
        int index;
        std::optional<GameRouteNumbers> numbers;
    } cases[] = {
        {7, GameRouteNumbers{7, 0x51000007, 0x51000007}},
        {0xffffff, GameRouteNumbers{0xffffff, 0x51ffffff, 0x51ffffff}},
        {0x1000000, std::nullopt},
        {0, std::nullopt},
        {-3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(gameRouteNumbersFor(c.index), c.numbers);
    }
}

// Rules as the kernel would send them in a dump, written by the same
// writer (an RTM_NEWRULE reads the same either way).
class RuleDatagram {
public:
    // Writes the rule as an RTM_NEWRULE message and appends it padded to NLMSG_ALIGN, so the next
    // message starts aligned. It returns the rule header behind the netlink header, which callers
    // change at once to make rules that are not ours.
    fib_rule_hdr* add(const PolicyRule& rule, uint32_t sequence = 1) {
        unsigned char message[kRouteMessageBytes];
        const std::size_t length = writeGameRule(message, sizeof message, true, rule, sequence);
        EXPECT_GT(length, 0u);
        const std::size_t at = bytes_.size();
        bytes_.append(reinterpret_cast<const char*>(message), NLMSG_ALIGN(length));
        return reinterpret_cast<fib_rule_hdr*>(bytes_.data() + at + NLMSG_HDRLEN);
    }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

// Dereferences without a check, so only indexes 1 to 0xffffff may be passed.
PolicyRule ruleOf(int index) { return gameRuleOf(*gameRouteNumbersFor(index)); }

TEST(PolicyRuleTest, TheWrittenRuleReadsBackAsItWasWritten) {
    const PolicyRule ours = ruleOf(12);
    EXPECT_EQ(ours.priority, kGameRulePriority);
    EXPECT_EQ(ours.markMask, 0xffffffffu);
    EXPECT_EQ(ours.action, FR_ACT_TO_TBL);

    RuleDatagram datagram;
    datagram.add(ours);
    PolicyRule main;
    main.priority = 32766;
    main.table = RT_TABLE_MAIN;
    main.action = FR_ACT_TO_TBL;
    datagram.add(main);
    datagram.add(ours)->family = AF_INET6;  // another family: left out
    datagram.add(ours)->src_len = 24;       // a rule of a source too
    // Four messages give three rules. The AF_INET6 one is left out; the one with a source length
    // is kept but marked otherSelectors.
    const std::vector<PolicyRule> rules = readPolicyRules(datagram.bytes());
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0], ours);
    EXPECT_EQ(rules[1], main);
    EXPECT_TRUE(rules[2].otherSelectors);

    // A message cut short is left out, the ones before it are read.
    std::string cut = datagram.bytes();
    // Six bytes cut from the end shorten the fourth message only. Ours and main are still read,
    // and the AF_INET6 one is left out as before, giving two.
    cut.resize(cut.size() - 6);
    EXPECT_EQ(readPolicyRules(cut).size(), 2u);
    EXPECT_TRUE(readPolicyRules("").empty());
}

TEST(PolicyRuleTest, MessagesAskForAnAnswerAndAddOnlyWhatIsNotThere) {
    unsigned char message[kRouteMessageBytes];
    const auto* header = reinterpret_cast<const nlmsghdr*>(message);
    ASSERT_GT(writeGameRule(message, sizeof message, true, ruleOf(3), 5), 0u);
    EXPECT_EQ(header->nlmsg_type, RTM_NEWRULE);
    // CREATE with EXCL makes adding an existing rule fail instead of adding a second copy. The
    // route below uses REPLACE and is overwritten instead.
    EXPECT_EQ(header->nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    EXPECT_EQ(header->nlmsg_seq, 5u);
    ASSERT_GT(writeGameRule(message, sizeof message, false, ruleOf(3), 6), 0u);
    EXPECT_EQ(header->nlmsg_type, RTM_DELRULE);
    EXPECT_EQ(header->nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);

    const GameRouteNumbers numbers = *gameRouteNumbersFor(3);
    ASSERT_GT(writeGameRoute(message, sizeof message, true, numbers, in_addr{}, 7), 0u);
    EXPECT_EQ(header->nlmsg_type, RTM_NEWROUTE);
    EXPECT_EQ(header->nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE);
    ASSERT_GT(writeSourceValidMark(message, sizeof message, 3, 8), 0u);
    EXPECT_EQ(header->nlmsg_type, RTM_SETLINK);

    // Too small a buffer takes nothing.
    EXPECT_EQ(writeGameRule(message, 40, true, ruleOf(3), 1), 0u);
    EXPECT_EQ(writeGameRoute(message, 30, true, numbers, in_addr{}, 1), 0u);
    EXPECT_EQ(writeSourceValidMark(message, 40, 3, 1), 0u);
}

// A rule is ours only when every field matches what gameRuleOf gives. That means our priority, the
// full mark mask, mark equal to table with our top byte and a nonzero index, the to-table action,
// and no other selectors. Any one change gives no index.
TEST(PolicyRuleTest, OnlyRulesOfExactlyOurShapeAreOurs) {
    const auto changed = [](auto change) {
        PolicyRule rule = ruleOf(9);
        change(rule);
        return rule;
    };
    const struct {
        const char* name;
        PolicyRule rule;
        std::optional<int> index;
    } cases[] = {
        {"Ours", ruleOf(9), 9},
        {"OtherPriority", changed([](PolicyRule& r) { r.priority = 100; }), std::nullopt},
        {"PartOfTheMark", changed([](PolicyRule& r) { r.markMask = 0xffff; }), std::nullopt},
        {"MarkOtherThanTable", changed([](PolicyRule& r) { r.mark = 0x51000008; }), std::nullopt},
        {"OtherTag", changed([](PolicyRule& r) { r.mark = r.table = 0x52000009; }), std::nullopt},
        {"IndexZero", changed([](PolicyRule& r) { r.mark = r.table = 0x51000000; }), std::nullopt},
        {"Goto", changed([](PolicyRule& r) { r.action = FR_ACT_GOTO; }), std::nullopt},
        {"MoreSelected", changed([](PolicyRule& r) { r.otherSelectors = true; }), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gameRuleTunIndex(c.rule), c.index);
    }
}

// Two users' tunnels at once: a start never takes another live tunnel's
// rule; it takes those of devices that are gone and its own device's.
TEST(PolicyRuleTest, LeftoversAreRulesOfGoneDevicesAndOfTheOwnOne) {
    PolicyRule foreign = ruleOf(5);
    foreign.priority = 1000;
    const std::vector<PolicyRule> rules = {ruleOf(5), ruleOf(7), ruleOf(9), foreign};
    const std::set<int> live = {7, 9};
    const auto exists = [&](int index) { return live.count(index) > 0; };
    // Starting on device 9 takes the rule of gone device 5 and its own, but not 7's, whose device
    // is live.
    EXPECT_EQ(leftoverGameRules(rules, 9, exists), (std::vector<PolicyRule>{ruleOf(5), ruleOf(9)}));
    // Device 11 has no rule of its own, so only 5's is taken.
    EXPECT_EQ(leftoverGameRules(rules, 11, exists), (std::vector<PolicyRule>{ruleOf(5)}));
    // The rule at priority 1000 is not of our shape, so it is never taken even though device 5 is
    // gone.
    EXPECT_TRUE(leftoverGameRules({foreign}, 5, exists).empty());
}

}  // namespace
