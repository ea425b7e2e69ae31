#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_registry.h"
#include "serverlist/server_list.h"

namespace qirvo::serverlist {

// The key and values that remember the chosen line and node between runs.
inline constexpr const char* kChoiceKey = "\\SOFTWARE\\vpnclient";
inline constexpr const char* kLineIndexValue = "AREACombobox";
inline constexpr const char* kNodeIndexValue = "IPCombobox";

// What a drop-down box holds: its items and the selected index, -1 for no
// selection (the box then shows empty text).
struct BoxContent {
    std::vector<std::string> items;  // GBK
    int selected = -1;

    // The selected item's text, empty without a selection.
    std::string selectedText() const;
};

// The index a box takes when asked to select index: outside the items
// (including -1) it has no selection.
int selectableIndex(const std::vector<std::string>& items, int index);

// The remembered indexes as read at start. A value that is missing or is not
// a decimal integer counts as absent.
struct RememberedChoice {
    bool keyOpened = false;
    std::optional<int> line;
    std::optional<int> node;
};

// A decimal integer with an optional "-", blanks and line ends around it
// allowed; nothing otherwise.
std::optional<int> parseChoiceIndex(std::string_view text);

// Reads the two values from the existing key; never creates it. A key that
// is missing or not open to this user with full access gives keyOpened false.
RememberedChoice readRememberedChoice(const platform::MachineRegistry& registry);

// Writes both indexes (-1 for no selection) as decimal text, creating the key
// when missing. False, and nothing reported, when the key cannot be opened or
// a value cannot be written.
bool saveRememberedChoice(const platform::MachineRegistry& registry, int line, int node);

// What is stored at exit from the boxes as they end: their selected indexes
// (-1 for none), or nothing at all when the line box holds no line. Then no
// list could be loaded (the download failed and there was no usable copy),
// the boxes say nothing about the user's choice, and the remembered one is
// left for the next start.
struct StoredChoice {
    int line = -1;
    int node = -1;
    bool operator==(const StoredChoice&) const = default;
};
std::optional<StoredChoice> choiceToStore(int lineItems, int line, int node);

// The line box and the node box at start: all lines, the remembered line (the
// first when nothing is remembered), the nodes of the selected line and the
// remembered node (the first when nothing is remembered).
struct ServerBoxes {
    BoxContent lines;
    BoxContent nodes;
};
ServerBoxes initialBoxes(const ServerList& list, const RememberedChoice& choice);

// The node box after the line changed: the nodes of that line, the first
// one selected (no selection when the line has none).
BoxContent nodesOfLine(const ServerList& list, std::string_view line);

// A node name containing "选择服务器" or "请选择" (GBK, matched at character
// boundaries, letters without regard to case): it asks for a choice.
bool hasPromptWords(std::string_view name);

// A node name that asks for a choice instead of naming a server: empty, or
// with the prompt words.
bool isPromptNode(std::string_view name);

}  // namespace qirvo::serverlist
