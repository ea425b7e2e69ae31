/*
 * Implements DES and a three-layer triple DES over 24-byte blocks, plus a passphrase-to-key
 * derivation built on it. des_make_schedule turns a key into 32 subkey words, already ordered for
 * encryption or decryption, so one cipher routine serves both. The rounds keep each half rotated
 * left by one bit, which lets the precomputed round tables fold the S-boxes, P and that rotation
 * together. des3_set_key stacks three schedules in encrypt-decrypt-encrypt order, and
 * des3_transform applies them across three blocks with word exchanges between layers.
 * des3_key_from_passphrase borrows a context, saving and restoring its schedules around its own
 * use.
 */
#include "account/des.h"

#include <algorithm>
#include <bit>

namespace qirvo::account {

namespace {

// The standard tables, with bits numbered from 1 at the most significant
// end as the standard numbers them.

constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Positions 8, 16, 24, 32, 40, 48, 56 and 64 never appear here, so the low bit of each key byte
// has no effect on the schedule.
constexpr std::uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so C and D are back at their starting values after round 16.
constexpr std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Round tables: entry x of table k is S-box k's output for the 6-bit input
// x, put through P and rotated left by one, because the rounds keep both
// halves rotated that way. Built once, at compile time.
using RoundTables = std::array<std::array<std::uint32_t, 64>, 8>;

constexpr RoundTables makeRoundTables() {
    RoundTables tables{};
    for (int box = 0; box < 8; ++box) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            // The outer bits pick the row and the middle four the column. Example: x = 33 (100001)
            // gives row (2|1) = 3, column 0.
            const std::uint32_t row = ((x >> 4) & 2) | (x & 1);
            const std::uint32_t column = (x >> 1) & 0xF;
            // Box k's four output bits go to nibble k counted from the top, matching the bit
            // numbering that P uses.
            const std::uint32_t sOut = std::uint32_t{kSBoxes[box][row * 16 + column]}
                                       << (28 - 4 * box);
            std::uint32_t permuted = 0;
            for (int bit = 0; bit < 32; ++bit) {
                // Output bit `bit` (from the top) takes input bit kP[bit], counted from 1 at the
                // most significant end.
                if ((sOut >> (32 - kP[bit])) & 1) permuted |= 1U << (31 - bit);
            }
            tables[box][x] = std::rotl(permuted, 1);
        }
    }
    return tables;
}

constexpr RoundTables kRoundTables = makeRoundTables();

// Big-endian: bytes[0] becomes the top eight bits, as the standard's bit 1 is the first byte's
// high bit.
std::uint32_t loadWord(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void storeWord(std::uint32_t word, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(word >> 24);
    bytes[1] = static_cast<std::uint8_t>(word >> 16);
    bytes[2] = static_cast<std::uint8_t>(word >> 8);
    bytes[3] = static_cast<std::uint8_t>(word);
}

// Exchanges the bits of `b` selected by `mask` with the bits of `a` that lie
// `shift` places higher.
inline void swapUnderMask(std::uint32_t& a, std::uint32_t& b, int shift, std::uint32_t mask) {
    // Example: shift 4 with mask 0x0F0F0F0F swaps b's low nibble of each byte with a's high nibble
    // of the same byte.
    const std::uint32_t work = ((a >> shift) ^ b) & mask;
    b ^= work;
    a ^= work << shift;
}

// The initial permutation as five exchanges; leaves both halves rotated left
// by one bit, as the rounds want them.
inline void initialPermutation(std::uint32_t& left, std::uint32_t& right) {
    swapUnderMask(left, right, 4, 0x0F0F0F0F);
    swapUnderMask(left, right, 16, 0x0000FFFF);
    swapUnderMask(right, left, 2, 0x33333333);
    swapUnderMask(right, left, 8, 0x00FF00FF);
    right = std::rotl(right, 1);
    // With shift 0, the masked bits simply trade places between the two halves.
    swapUnderMask(left, right, 0, 0xAAAAAAAA);
    left = std::rotl(left, 1);
}

// The exact inverse of initialPermutation: the same exchanges in reverse.
inline void finalPermutation(std::uint32_t& left, std::uint32_t& right) {
    // Undoes the rotations before the exchanges they followed, because each step must be reversed
    // in the opposite order.
    left = std::rotr(left, 1);
    swapUnderMask(left, right, 0, 0xAAAAAAAA);
    right = std::rotr(right, 1);
    swapUnderMask(right, left, 8, 0x00FF00FF);
    swapUnderMask(right, left, 2, 0x33333333);
    swapUnderMask(left, right, 16, 0x0000FFFF);
    swapUnderMask(left, right, 4, 0x0F0F0F0F);
}

// The round function on a right half rotated left by one: each S-box's six
// input bits (the expansion included) sit at bits 24-29, 16-21, 8-13 and 0-5
// of the half rotated right by four (boxes 1, 3, 5, 7) or of the half itself
// (boxes 2, 4, 6, 8), ready to meet the subkey words.
inline std::uint32_t roundFunction(std::uint32_t right, std::uint32_t key0, std::uint32_t key1) {
    const std::uint32_t odd = std::rotr(right, 4) ^ key0;
    const std::uint32_t even = right ^ key1;
    // OR works as combination because each table only sets the four bits that P sends its own
    // box's output to, and no two boxes share them.
    return kRoundTables[0][(odd >> 24) & 0x3F] | kRoundTables[2][(odd >> 16) & 0x3F] |
           kRoundTables[4][(odd >> 8) & 0x3F] | kRoundTables[6][odd & 0x3F] |
           kRoundTables[1][(even >> 24) & 0x3F] | kRoundTables[3][(even >> 16) & 0x3F] |
           kRoundTables[5][(even >> 8) & 0x3F] | kRoundTables[7][even & 0x3F];
}

// DES on a block held as two words, in place.
inline void cipherWords(std::uint32_t& left, std::uint32_t& right, const DesSchedule& schedule) {
    initialPermutation(left, right);
    // Each pass runs two Feistel rounds by alternating which half is updated, so no swap is needed
    // between rounds. Words round to round+3 feed those two rounds.
    for (int round = 0; round < 32; round += 4) {
        left ^= roundFunction(right, schedule[round], schedule[round + 1]);
        right ^= roundFunction(left, schedule[round + 2], schedule[round + 3]);
    }
    // The output block is R16 L16.
    finalPermutation(right, left);
    // finalPermutation left the block's first output word in `right`; the swap puts it back in
    // `left` for storeWord.
    std::swap(left, right);
}

}  // namespace

DesSchedule des_make_schedule(std::span<const std::uint8_t, kDesKeySize> key,
                              Des3Direction direction) {
    // Big-endian, so the standard's position p is bit 64-p of keyBits.
    std::uint64_t keyBits = 0;
    for (const std::uint8_t byte : key) keyBits = (keyBits << 8) | byte;

    std::uint64_t permuted = 0;  // 56 bits, C in the upper 28
    for (const std::uint8_t position : kPc1) {
        // Example: the first entry, 57, takes (keyBits >> 7) & 1 as C's top bit.
        permuted = (permuted << 1) | ((keyBits >> (64 - position)) & 1);
    }
    std::uint32_t c = static_cast<std::uint32_t>(permuted >> 28) & 0x0FFFFFFF;
    std::uint32_t d = static_cast<std::uint32_t>(permuted) & 0x0FFFFFFF;

    DesSchedule schedule{};
    for (int round = 0; round < 16; ++round) {
        const int shift = kRotations[round];
        // The rotation is within 28 bits; the mask drops what spills past bit 27.
        c = ((c << shift) | (c >> (28 - shift))) & 0x0FFFFFFF;
        d = ((d << shift) | (d >> (28 - shift))) & 0x0FFFFFFF;
        const std::uint64_t cd = (std::uint64_t{c} << 28) | d;

        std::uint64_t subkey = 0;  // 48 bits, group 1 in the upper six
        for (const std::uint8_t position : kPc2) {
            // cd holds 56 bits, so position p is bit 56-p.
            subkey = (subkey << 1) | ((cd >> (56 - position)) & 1);
        }
        const auto group = [subkey](int k) {
            // Group k is the k-th six bits from the top: group(1) is bits 42-47, group(8) bits
            // 0-5.
            return static_cast<std::uint32_t>(subkey >> (48 - 6 * k)) & 0x3F;
        };
        // Decryption stores round 0's subkey in slot 15 and so on, so cipherWords uses the subkeys
        // in reverse order.
        const int slot = direction == Des3Direction::Encrypt ? round : 15 - round;
        // Odd groups go in the first word and even groups in the second, each in the byte
        // roundFunction reads for that box.
        schedule[2 * slot] = (group(1) << 24) | (group(3) << 16) | (group(5) << 8) | group(7);
        schedule[2 * slot + 1] = (group(2) << 24) | (group(4) << 16) | (group(6) << 8) | group(8);
    }
    return schedule;
}

void des_block(std::span<std::uint8_t, kDesBlockSize> block, const DesSchedule& schedule) {
    std::uint32_t left = loadWord(block.data());
    std::uint32_t right = loadWord(block.data() + 4);
    cipherWords(left, right, schedule);
    storeWord(left, block.data());
    storeWord(right, block.data() + 4);
}

void des3_set_key(Des3Context& context, std::span<const std::uint8_t, kDes3KeySize> key,
                  Des3Direction direction) {
    // The 24-byte key is split into three 8-byte DES keys: bytes 0-7, 8-15 and 16-23.
    const auto k1 = key.subspan<0, kDesKeySize>();
    const auto k2 = key.subspan<8, kDesKeySize>();
    const auto k3 = key.subspan<16, kDesKeySize>();
    if (direction == Des3Direction::Encrypt) {
        context.layers[0] = des_make_schedule(k1, Des3Direction::Encrypt);
        context.layers[1] = des_make_schedule(k2, Des3Direction::Decrypt);
        context.layers[2] = des_make_schedule(k3, Des3Direction::Encrypt);
    } else {
        // Decryption applies the inverse of each encryption layer in reverse order.
        context.layers[0] = des_make_schedule(k3, Des3Direction::Decrypt);
        context.layers[1] = des_make_schedule(k2, Des3Direction::Encrypt);
        context.layers[2] = des_make_schedule(k1, Des3Direction::Decrypt);
    }
}

void des3_transform(const Des3Context& context, std::span<const std::uint8_t, kDes3BlockSize> input,
                    std::span<std::uint8_t, kDes3BlockSize> output) {
    std::uint32_t w[6];
    // All six words are loaded before anything is written, so input and output may be the same
    // buffer, as des3_key_from_passphrase uses it.
    for (int i = 0; i < 6; ++i) w[i] = loadWord(input.data() + 4 * i);

    const auto layer = [&w](const DesSchedule& schedule) {
        cipherWords(w[0], w[1], schedule);
        cipherWords(w[2], w[3], schedule);
        cipherWords(w[4], w[5], schedule);
    };
    // The right half of each block trades places with the left half of the
    // next; the exchange is its own inverse.
    const auto exchange = [&w] {
        std::swap(w[1], w[2]);
        std::swap(w[3], w[4]);
    };

    // With a decrypt context, the same sequence undoes an encryption. The layers arrive reversed
    // with inverse schedules, and each exchange undoes itself.
    layer(context.layers[0]);
    exchange();
    layer(context.layers[1]);
    exchange();
    layer(context.layers[2]);

    for (int i = 0; i < 6; ++i) storeWord(w[i], output.data() + 4 * i);
}

void des3_save_schedules(const Des3Context& context,
                         std::span<std::uint32_t, kDes3ScheduleWords> into) {
    // Layer n occupies words 32n to 32n+31 of the saved array; des3_restore_schedules reads the
    // same layout back.
    for (std::size_t layer = 0; layer < 3; ++layer) {
        std::copy(context.layers[layer].begin(), context.layers[layer].end(),
                  into.begin() + layer * 32);
    }
}

void des3_restore_schedules(Des3Context& context,
                            std::span<const std::uint32_t, kDes3ScheduleWords> from) {
    for (std::size_t layer = 0; layer < 3; ++layer) {
        std::copy(from.begin() + layer * 32, from.begin() + (layer + 1) * 32,
                  context.layers[layer].begin());
    }
}

namespace {

constexpr std::uint8_t kDerivationKey[kDes3KeySize] = {
    0x3a, 0x7c, 0x5e, 0x91, 0xd2, 0xb4, 0xf6, 0x08, 0x6e, 0x1d, 0x9c, 0x3b,
    0x7a, 0x5f, 0x2e, 0x48, 0xc9, 0x05, 0xb7, 0xe3, 0x1f, 0x6d, 0x8a, 0x24,
};

}  // namespace

void des3_key_from_passphrase(Des3Context& context, std::span<std::uint8_t> passphrase,
                              std::span<std::uint8_t, kDes3KeySize> key) {
    // The caller's schedules are restored at the end, so the context keeps whatever key it held
    // before.
    std::uint32_t saved[kDes3ScheduleWords];
    des3_save_schedules(context, saved);
    des3_set_key(context, kDerivationKey, Des3Direction::Encrypt);
    std::copy(std::begin(kDerivationKey), std::end(kDerivationKey), key.begin());

    std::size_t next = 0;
    // The passphrase ends at its first zero byte or at the end of the span; bytes after a zero
    // byte are left untouched.
    const auto more = [&] { return next < passphrase.size() && passphrase[next] != 0; };
    bool first = true;
    // At least one transform runs, even for an empty passphrase. Example: 30 bytes give two
    // passes, 24 bytes then 6, each followed by a transform.
    while (first || more()) {
        for (std::size_t i = 0; i < kDes3KeySize && more(); ++i) {
            // Only the low seven bits of each byte are mixed in, and each consumed byte is zeroed
            // in the caller's buffer.
            key[i] ^= passphrase[next] & 0x7F;
            passphrase[next] = 0;
            ++next;
        }
        des3_transform(context, key, key);
        first = false;
    }
    des3_restore_schedules(context, saved);
}

}  // namespace qirvo::account
