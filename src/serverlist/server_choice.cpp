/*
 * Turns the loaded server list and the remembered registry indexes into the contents of the line
 * and node boxes, and turns the boxes back into stored indexes at exit. Out-of-range indexes
 * become -1 through selectableIndex. Each ServerList call rereads the list file, so lines and
 * nodes come from separate reads.
 */
#include "serverlist/server_choice.h"

#include "platform/decimal_text.h"

#include "platform/gbk.h"

namespace qirvo::serverlist {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

std::string BoxContent::selectedText() const {
    if (selected < 0 || static_cast<std::size_t>(selected) >= items.size()) return {};
    return items[static_cast<std::size_t>(selected)];
}

int selectableIndex(const std::vector<std::string>& items, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return -1;
    return index;
}

std::optional<int> parseChoiceIndex(std::string_view text) {
    // A value written by hand ("echo 2 > AREACombobox") ends in a line end.
    const std::size_t first = text.find_first_not_of(kBlanks);
    // Example: "  2\n" keeps positions 2 to 2, giving "2". A text of only blanks is absent.
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
    return platform::parseDecimalInt(text);
}

RememberedChoice readRememberedChoice(const platform::MachineRegistry& registry) {
    RememberedChoice choice;
    const std::optional<platform::RegistryKey> key = registry.openKey(kChoiceKey);
    if (!key) return choice;
    choice.keyOpened = true;
    // A missing value and a failed read both leave that index absent, not zero.
    auto read = [&key](const char* name) -> std::optional<int> {
        if (!key->valueExists(name)) return std::nullopt;
        const std::optional<std::string> text = key->readString(name);
        return text ? parseChoiceIndex(*text) : std::nullopt;
    };
    choice.line = read(kLineIndexValue);
    choice.node = read(kNodeIndexValue);
    return choice;
}

bool saveRememberedChoice(const platform::MachineRegistry& registry, int line, int node) {
    const std::optional<platform::RegistryKey> key = registry.createKey(kChoiceKey);
    if (!key) return false;
    // Both writes are made even when the first fails, so one value may be saved without the other.
    const bool lineWritten = key->writeString(kLineIndexValue, std::to_string(line));
    const bool nodeWritten = key->writeString(kNodeIndexValue, std::to_string(node));
    return lineWritten && nodeWritten;
}

std::optional<StoredChoice> choiceToStore(int lineItems, int line, int node) {
    // A lineItems of zero or less stores nothing. Otherwise the indexes pass through unchecked, -1
    // included.
    if (lineItems <= 0) return std::nullopt;
    return StoredChoice{line, node};
}

ServerBoxes initialBoxes(const ServerList& list, const RememberedChoice& choice) {
    ServerBoxes boxes;
    boxes.lines.items = list.lines();
    boxes.lines.selected = selectableIndex(boxes.lines.items, choice.line.value_or(0));
    boxes.nodes.items = list.nodes(boxes.lines.selectedText());
    boxes.nodes.selected = selectableIndex(boxes.nodes.items, choice.node.value_or(0));
    return boxes;
}

BoxContent nodesOfLine(const ServerList& list, std::string_view line) {
    BoxContent nodes;
    nodes.items = list.nodes(line);
    // A line with no nodes gets -1 here.
    nodes.selected = selectableIndex(nodes.items, 0);
    return nodes;
}

bool hasPromptWords(std::string_view name) {
    static constexpr std::string_view kChooseServer =
        "\xD1\xA1\xD4\xF1\xB7\xFE\xCE\xF1\xC6\xF7";  // 选择服务器
    static constexpr std::string_view kPleaseChoose = "\xC7\xEB\xD1\xA1\xD4\xF1";  // 请选择
    return platform::gbkContainsText(name, kChooseServer) ||
           platform::gbkContainsText(name, kPleaseChoose);
}

// An empty name counts as a prompt before any byte search.
bool isPromptNode(std::string_view name) { return name.empty() || hasPromptWords(name); }

}  // namespace qirvo::serverlist
