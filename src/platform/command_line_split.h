#pragma once

#include <string>
#include <vector>

namespace qirvo::platform {

// Splits a command line into an argument vector the way a Windows program
// receives it, so a program started from a line built for that platform sees
// the same words:
// - blanks and tabs separate words unless inside double quotes;
// - the first word (the program name) ends at the next blank, or, when it
//   starts with a quote, at the closing quote; backslashes are plain there;
// - elsewhere 2n backslashes before a quote give n backslashes and the quote
//   opens or closes a quoted stretch; 2n+1 give n backslashes and a literal
//   quote; backslashes not before a quote are plain;
// - inside a quoted stretch, two quotes in a row give one literal quote.
std::vector<std::string> splitWindowsCommandLine(const std::string& line);

}  // namespace qirvo::platform
