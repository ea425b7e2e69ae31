/*
 * Turns one read of standard input into an answer. One trailing LF or CR LF is dropped, so a lone
 * LF gives the empty answer. Any CR, LF or NUL left over, or more than kMaxAnswer bytes, refuses
 * the answer.
 */
#include "credential_answer.h"

namespace qirvo::vpn {

CredentialAnswer readCredentialAnswer(std::string_view read, std::string_view what) {
    if (!read.empty() && read.back() == '\n') {
        read.remove_suffix(1);
        if (!read.empty() && read.back() == '\r') read.remove_suffix(1);
    }
    if (read.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return {std::nullopt, "the " + std::string(what) + " holds a line break or a NUL byte"};
    if (read.size() > kMaxAnswer) {
        return {std::nullopt, "the " + std::string(what) + " is longer than " +
                                  std::to_string(kMaxAnswer) + " bytes"};
    }
    return {std::string(read), {}};
}

}  // namespace qirvo::vpn
