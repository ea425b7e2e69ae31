#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirvo::games {

// A program's argument vector written as one line, by the quoting rules of
// the freedesktop Desktop Entry's Exec key (after that key's string escapes
// are undone), which is also how games.ini keeps a game's command:
// - arguments are separated by blanks (spaces or tabs); blanks at the ends
//   and runs of blanks separate nothing more;
// - a double-quoted stretch is taken as it stands, except that a backslash
//   before '"', '`', '$' or '\' gives that character; another backslash
//   stays as it is;
// - as the desktops read it too (GLib, KDE), a single-quoted stretch is
//   taken literally, and outside quotes a backslash gives the character
//   after it;
// - stretches and plain characters next to each other make one argument
//   ('--dir="a b"' is "--dir=a b"); '""' alone is an empty argument.
// Nothing when a quote is left open or the line ends in a lone backslash.
std::optional<std::vector<std::string>> splitExecArguments(std::string_view line);

// The arguments as one line that splitExecArguments reads back the same:
// an argument that is empty or holds a character the rules reserve (blank,
// line end, quotes, '\', '>', '<', '~', '|', '&', ';', '$', '*', '?', '#',
// '(', ')', '`') is written in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash; any other is written as it is. A line end inside
// an argument stays a line end: whoever keeps the line in a one-line field
// refuses such an argument.
std::string quoteExecArguments(const std::vector<std::string>& arguments);

// What a desktop entry's field codes stand for when the entry is started
// with no files or addresses.
struct FieldValues {
    std::string icon;  // the Icon key; empty when missing
    std::string name;  // the translated Name
    std::string file;  // where the desktop entry file is; empty when not a file
};

// The arguments of an Exec key with its field codes expanded for a start
// without files, as the Desktop Entry specification has it:
// - "%f", "%F", "%u", "%U" (files and addresses) give nothing: an argument
//   that is only such a code is left out, inside an argument it is removed
//   ("--open=%u" gives "--open=");
// - "%i" alone gives two arguments, "--icon" and the icon, or none without
//   an icon; inside an argument it is removed;
// - "%c" gives the name, "%k" the file ("%k" alone and without a file is
//   left out);
// - "%%" gives "%";
// - the deprecated "%d", "%D", "%n", "%N", "%v", "%m" are removed.
// Nothing when a "%" is followed by any other character or by nothing: a
// command line with a code the specification does not list must not run.
std::optional<std::vector<std::string>> expandFieldCodes(const std::vector<std::string>& arguments,
                                                         const FieldValues& values);

}  // namespace qirvo::games
