/*
 * A slow DES in which each bit is an int in an array, serving as a separate yardstick. Its tables
 * list 1-based bit numbers as the standard prints them, and every lookup subtracts 1. subkeys
 * builds the 16 round keys by PC-1, left rotations of the halves C and D, and PC-2. referenceDes
 * runs the initial permutation, 16 Feistel rounds, the final swap and the final permutation.
 * referenceSubkeyGroup cuts one 6-bit group out of a subkey for the schedule test.
 */
#pragma once

#include <array>
#include <cstdint>

// A slow, literal DES written bit by bit from the standard's tables, to
// check the table-driven cipher against on many random keys and blocks. It
// shares nothing with the code under test.
namespace qirvo::test {

using Bytes8 = std::array<std::uint8_t, 8>;

namespace reference_des {

// Output bit i is input bit kIp[i]; kFp, kE, kP and the key tables are read the same way.
inline constexpr int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

inline constexpr int kFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Several of the 32 positions appear twice, which widens the 32-bit half to 48 bits.
inline constexpr int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                               12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                               22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

inline constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                               2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Indexed [box][row][column]: the row (0-3) comes from a group's outer two bits, the column (0-15)
// from its middle four.
inline constexpr int kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// The first 28 entries build C and the last 28 build D. No entry is a multiple of 8, so every
// eighth key bit never reaches a subkey.
inline constexpr int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                 10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                 63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Numbers 1 to 28 pick from C and 29 to 56 from D, as the lookup below splits them.
inline constexpr int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                 26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The rotations add up to 28, so after round 16 both halves are back where they started.
inline constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Bits as arrays of 0/1, index 0 being the standard's bit 1.
template <int N>
using Bits = std::array<int, N>;

// Bit 0 is the top bit of byte 0. For example, i = 9 reads byte 1 shifted right by 6.
inline Bits<64> toBits(const Bytes8& bytes) {
    Bits<64> bits{};
    for (int i = 0; i < 64; ++i) bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
    return bits;
}

// The inverse of toBits; it ORs into zeroed bytes, so each bit is set once.
inline Bytes8 fromBits(const Bits<64>& bits) {
    Bytes8 bytes{};
    for (int i = 0; i < 64; ++i) bytes[i / 8] |= static_cast<std::uint8_t>(bits[i] << (7 - i % 8));
    return bytes;
}

// The 16 subkeys of a key, 48 bits each, subkey 1 first.
inline std::array<Bits<48>, 16> subkeys(const Bytes8& key) {
    const Bits<64> keyBits = toBits(key);
    Bits<28> c{};
    Bits<28> d{};
    for (int i = 0; i < 28; ++i) {
        c[i] = keyBits[kPc1[i] - 1];
        d[i] = keyBits[kPc1[i + 28] - 1];
    }
    std::array<Bits<48>, 16> keys{};
    for (int round = 0; round < 16; ++round) {
        // One left rotation per step, kShifts[round] times: element 0 moves to the end.
        for (int s = 0; s < kShifts[round]; ++s) {
            const int c0 = c[0];
            const int d0 = d[0];
            for (int i = 0; i < 27; ++i) {
                c[i] = c[i + 1];
                d[i] = d[i + 1];
            }
            c[27] = c0;
            d[27] = d0;
        }
        for (int i = 0; i < 48; ++i) {
            const int n = kPc2[i] - 1;
            keys[round][i] = n < 28 ? c[n] : d[n - 28];
        }
    }
    return keys;
}

}  // namespace reference_des

// Decrypting differs only in taking the subkeys in reverse order.
inline Bytes8 referenceDes(const Bytes8& key, const Bytes8& block, bool decrypt) {
    using namespace reference_des;
    const auto keys = subkeys(key);
    const Bits<64> in = toBits(block);
    Bits<32> left{};
    Bits<32> right{};
    for (int i = 0; i < 32; ++i) {
        left[i] = in[kIp[i] - 1];
        right[i] = in[kIp[i + 32] - 1];
    }
    for (int round = 0; round < 16; ++round) {
        const Bits<48>& k = keys[decrypt ? 15 - round : round];
        Bits<48> x{};
        // The expanded right half is XORed with the round's subkey.
        for (int i = 0; i < 48; ++i) x[i] = right[kE[i] - 1] ^ k[i];
        Bits<32> sOut{};
        for (int box = 0; box < 8; ++box) {
            const int* b = &x[6 * box];
            // For the six bits 1 0 1 1 0 1: row = 1*2 + 1 = 3, column = 0*8 + 1*4 + 1*2 + 0 = 6.
            // The box value is written out as four bits, most significant first.
            const int row = b[0] * 2 + b[5];
            const int column = b[1] * 8 + b[2] * 4 + b[3] * 2 + b[4];
            const int value = kS[box][row][column];
            for (int j = 0; j < 4; ++j) sOut[4 * box + j] = (value >> (3 - j)) & 1;
        }
        Bits<32> next{};
        // P reorders the S-box output before it is XORed into the left half; the halves then swap.
        for (int i = 0; i < 32; ++i) next[i] = left[i] ^ sOut[kP[i] - 1];
        left = right;
        right = next;
    }
    Bits<64> preoutput{};
    // The output is right half first, which undoes the swap of the last round before the final
    // permutation.
    for (int i = 0; i < 32; ++i) {
        preoutput[i] = right[i];
        preoutput[i + 32] = left[i];
    }
    Bits<64> out{};
    for (int i = 0; i < 64; ++i) out[i] = preoutput[kFp[i] - 1];
    return fromBits(out);
}

// The 6-bit group k (1-8) of the 48-bit subkey `round` (0-15) of a key.
inline std::uint32_t referenceSubkeyGroup(const Bytes8& key, int round, int k) {
    // Recomputes all 16 subkeys on each call. The group is the six bits from 6(k-1), with the
    // first bit most significant; k = 1 takes bits 0 to 5.
    const auto keys = reference_des::subkeys(key);
    std::uint32_t group = 0;
    for (int i = 0; i < 6; ++i) group = (group << 1) | keys[round][6 * (k - 1) + i];
    return static_cast<std::uint32_t>(group);
}

}  // namespace qirvo::test
