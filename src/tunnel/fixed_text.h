#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace qirvo::tunnel {

// A text field of fixed size, like the records the tunnel controller keeps:
// Size bytes including the terminating zero, so at most Size - 1 characters.
// It never overflows: assign() refuses a longer text and leaves the field as
// it was, so the caller can say so instead of keeping a silently cut value.
template <size_t Size>
class FixedText {
    static_assert(Size > 1);

public:
    static constexpr size_t kCapacity = Size - 1;

    // False (field unchanged) when text is longer than kCapacity or holds a
    // zero byte, which the field could not keep.
    bool assign(std::string_view text) {
        if (text.size() > kCapacity || text.find('\0') != std::string_view::npos) return false;
        // An empty view may carry no pointer at all, which memcpy must not get.
        if (!text.empty()) std::memcpy(text_, text.data(), text.size());
        text_[text.size()] = '\0';
        return true;
    }

    // Keeps at most kCapacity characters of text (up to a zero byte): for
    // the places where the controller deliberately takes a prefix.
    void assignPrefix(std::string_view text) {
        const size_t zero = text.find('\0');
        if (zero != std::string_view::npos) text = text.substr(0, zero);
        assign(text.substr(0, kCapacity));
    }

    void clear() { std::memset(text_, 0, Size); }

    std::string_view view() const { return std::string_view(text_, std::strlen(text_)); }
    const char* c_str() const { return text_; }
    bool empty() const { return text_[0] == '\0'; }
    size_t size() const { return std::strlen(text_); }

    // The raw buffer, for formatting routines that honour Size.
    char* buffer() { return text_; }
    static constexpr size_t bufferSize() { return Size; }

private:
    char text_[Size] = {};
};

}  // namespace qirvo::tunnel
