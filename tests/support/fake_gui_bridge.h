#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui_bridge.h"

namespace qirvo::test {

// Answers message boxes from a script and records them, so core code can
// be tested without a display.
class FakeGuiBridge : public platform::GuiBridge {
public:
    struct Box {
        std::string text;
        platform::BoxStyle style;
    };

    std::vector<Box> boxes;
    std::deque<platform::BoxAnswer> answers;  // Yes/No answers, in order; Ok when empty

    platform::BoxAnswer showMessageBox(const std::string& text,
                                       const platform::BoxStyle& style) override {
        boxes.push_back({text, style});
        if (style.buttons == platform::BoxButtons::Ok) return platform::BoxAnswer::Ok;
        if (answers.empty()) return platform::BoxAnswer::No;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace qirvo::test
