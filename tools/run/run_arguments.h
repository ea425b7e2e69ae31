#pragma once

#include <string>
#include <vector>

namespace qirvo::run {

// qirvo-run [--] PROGRAM [ARGS...]: what the command line asks for.
struct RunArguments {
    enum class Kind {
        Run,    // start program with arguments
        Help,   // "--help" alone: the usage on standard output, exit 0
        Usage,  // anything else that is no command: the usage on standard error, exit 2
    };
    Kind kind = Kind::Usage;
    // The program's argument vector, its name first, exactly as given: the
    // program is looked up on PATH as a shell would, and gets this vector.
    std::vector<std::string> command;
};

// "--" first is taken away, and only it: everything after the program is
// the program's, "--" and options included. Without "--", a first argument
// that starts with "-" is no program ("--help" asks for the usage), so a
// program named so is run as "qirvo-run -- -name". Nothing at all, or an
// empty program name, is a usage error.
RunArguments readRunArguments(const std::vector<std::string>& arguments);

// The usage, two lines: Chinese, then English.
inline constexpr const char* kUsage =
    "用法: qirvo-run [--] 程序 [参数…]  在游戏模式下经加速器启动游戏\n"
    "usage: qirvo-run [--] PROGRAM [ARGS...]  start a game so that the accelerator routes it\n";

}  // namespace qirvo::run
