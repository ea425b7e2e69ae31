// Feeds arbitrary bytes to what reads the operator's answers and addresses
// without libcurl. Besides crashes and hangs it checks that an accepted
// address makes a request of exactly one head, that an answer read in two
// pieces is judged as in one, and that no body passes its limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http_message.h"
#include "net/plain_http_get.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

qirvo::net::PlainGetOutcome judge(std::string_view answer, std::size_t split) {
    qirvo::net::AnswerReader reader(64);
    if (auto outcome = reader.take(answer.substr(0, split))) return *outcome;
    if (auto outcome = reader.take(answer.substr(split))) return *outcome;
    return reader.closed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto address = qirvo::net::parsePlainHttpAddress(text)) {
        check(!address->host.empty() && address->target.rfind('/', 0) == 0);
        const std::string request = qirvo::net::plainGetRequest(*address);
        check(request.find("\r\n\r\n") == request.size() - 4);
        check(request.find('\n') == request.find("\r\n") + 1);
    }
    if (const auto head = qirvo::net::parseResponseHead(text)) {
        check(head->status >= 0 && head->status <= 999);
    }

    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    const qirvo::net::PlainGetOutcome whole = judge(text, size);
    const qirvo::net::PlainGetOutcome pieces = judge(text, split);
    check(whole.leftToLibrary == pieces.leftToLibrary);
    if (!whole.leftToLibrary) {
        check(whole.result == pieces.result && whole.body == pieces.body);
        check(whole.body.size() <= 64);
        check(whole.result == qirvo::net::DownloadResult::Ok || whole.body.empty());
    }
    return 0;
}
