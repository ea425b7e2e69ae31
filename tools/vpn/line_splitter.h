#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qirvo::vpn {

// Cuts a byte stream into lines: each line is given without its LF and
// without one CR before it. A stretch longer than kLongest without a line
// end is given in pieces of kLongest bytes.
class LineSplitter {
public:
    static constexpr size_t kLongest = 4096;

    template <typename OnLine>
    void feed(std::string_view bytes, OnLine&& onLine) {
        for (char c : bytes) {
            if (c == '\n') {
                if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
                onLine(std::string_view(pending_));
                pending_.clear();
                continue;
            }
            pending_ += c;
            if (pending_.size() == kLongest) {
                onLine(std::string_view(pending_));
                pending_.clear();
            }
        }
    }

    // What came after the last line end (the stream ended without one).
    std::string takeRest() { return std::exchange(pending_, {}); }

private:
    std::string pending_;
};

}  // namespace qirvo::vpn
