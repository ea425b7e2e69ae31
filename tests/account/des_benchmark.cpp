// The 24-byte line transform against the same transform built from
// OpenSSL's single DES, on the same blocks in one run. Prints the ratio of
// the two times per block (below 1: ours is faster).

#define OPENSSL_SUPPRESS_DEPRECATED  // the single-DES calls are legacy API
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "account/des.h"

namespace {

using Block24 = std::array<std::uint8_t, 24>;
using qirvo::account::Des3Context;
using qirvo::account::Des3Direction;

// Both benchmarks cycle through this many blocks; the index wraps with modulo, so any iteration
// count stays in range.
constexpr std::size_t kBlocks = 4096;

// Key and blocks come from one fixed-seed generator, so the agreement check and both benchmarks
// see identical data on every run.
struct Fixture {
    Block24 key{};
    std::vector<Block24> blocks;

    Fixture() {
        std::mt19937 random(42);
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
        blocks.resize(kBlocks);
        for (auto& block : blocks) {
            for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
        }
    }
};

// Built once on first use and shared, so generating the data falls outside the timed loops.
const Fixture& fixture() {
    static const Fixture instance;
    return instance;
}

// Layer 1 E(K1), layer 2 D(K2), layer 3 E(K3), each on the three blocks,
// with the same word exchanges in between.
class OpenSslTransform {
public:
    // Splits the 24-byte key into three DES keys, schedule i from bytes 8i to 8i+7. The unchecked
    // setter does not reject keys over parity.
    explicit OpenSslTransform(const Block24& key) {
        for (int i = 0; i < 3; ++i) {
            DES_cblock part;
            std::memcpy(part, key.data() + 8 * i, 8);
            DES_set_key_unchecked(&part, &schedules_[i]);
        }
    }

    // Copies first so the input stays as it was. The order E(K1), exchange, D(K2), exchange, E(K3)
    // matches only the Encrypt direction of des3_transform.
    void run(const Block24& input, Block24& output) {
        output = input;
        layer(output, 0, DES_ENCRYPT);
        exchange(output);
        layer(output, 1, DES_DECRYPT);
        exchange(output);
        layer(output, 2, DES_ENCRYPT);
    }

private:
    // ECB in place on the blocks at offsets 0, 8 and 16, each with schedule `key`.
    void layer(Block24& data, int key, int direction) {
        for (int b = 0; b < 3; ++b) {
            auto* block = reinterpret_cast<DES_cblock*>(data.data() + 8 * b);
            DES_ecb_encrypt(block, block, &schedules_[key], direction);
        }
    }
    static void exchange(Block24& data) {
        // Swaps bytes 4-7 with 8-11, that is words 1 and 2; the next line swaps words 3 and 4.
        // Bytes 0-3 and 20-23 stay put.
        std::swap_ranges(data.begin() + 4, data.begin() + 8, data.begin() + 8);
        std::swap_ranges(data.begin() + 12, data.begin() + 16, data.begin() + 16);
    }

    DES_key_schedule schedules_[3];
};

// Both must compute the same thing, or the comparison means nothing.
void checkBothAgree() {
    // Runs before any timing; on the first differing block the program exits with status 1, so no
    // ratio of unlike work is printed.
    const Fixture& f = fixture();
    Des3Context context;
    qirvo::account::des3_set_key(context, f.key, Des3Direction::Encrypt);
    OpenSslTransform openssl(f.key);
    for (const Block24& block : f.blocks) {
        Block24 ours{};
        Block24 theirs{};
        qirvo::account::des3_transform(context, block, ours);
        openssl.run(block, theirs);
        if (ours != theirs) {
            std::fprintf(stderr, "the two transforms disagree\n");
            std::exit(1);
        }
    }
}

void BM_Des3Transform(benchmark::State& state) {
    const Fixture& f = fixture();
    Des3Context context;
    qirvo::account::des3_set_key(context, f.key, Des3Direction::Encrypt);
    Block24 out{};
    std::size_t i = 0;
    for (auto _ : state) {
        qirvo::account::des3_transform(context, f.blocks[i], out);
        // Keeps the result observable so the compiler cannot drop the call.
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kBlocks;
    }
    // 24 bytes per iteration, so the report can show throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 24);
}
BENCHMARK(BM_Des3Transform);

void BM_OpenSslDesTransform(benchmark::State& state) {
    const Fixture& f = fixture();
    OpenSslTransform openssl(f.key);
    Block24 out{};
    std::size_t i = 0;
    for (auto _ : state) {
        openssl.run(f.blocks[i], out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kBlocks;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 24);
}
BENCHMARK(BM_OpenSslDesTransform);

// The console report, keeping each benchmark's time per block for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            // Aggregate rows from repetitions are skipped; a later run of the same name replaces
            // an earlier one. Every row still goes to the console below.
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Any flag the library did not recognise ends the program with status 1 before anything is
    // timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    checkBothAgree();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ours = reporter.times.find("BM_Des3Transform");
    const auto theirs = reporter.times.find("BM_OpenSslDesTransform");
    // The ratio is printed only if both benchmarks ran (a filter may drop one) and the divisor is
    // positive. A ratio of 0.5 means ours takes half the time per block.
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0) {
        std::printf("des3_transform / OpenSSL DES time per 24-byte block: %.3f\n",
                    ours->second / theirs->second);
    }
    return 0;
}
