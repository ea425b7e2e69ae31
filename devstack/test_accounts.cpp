/*
 * Compares the caller's raw GBK bytes with each table entry converted from UTF-8 to GBK; the first
 * entry matching both name and password is returned by value.
 */
#include "test_accounts.h"

#include "platform/gbk.h"

namespace qirvo::devstack {

std::optional<TestAccount> findTestAccount(const std::string& gbkName,
                                           const std::string& gbkPassword) {
    for (const TestAccount& account : kTestAccounts) {
        if (platform::gbkText(account.name) == gbkName &&
            platform::gbkText(account.password) == gbkPassword) {
            return account;
        }
    }
    return std::nullopt;
}

}  // namespace qirvo::devstack
