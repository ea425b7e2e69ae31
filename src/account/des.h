#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The cipher that keeps the remembered-account file unreadable on disk:
// standard single DES as the primitive, a three-layer context over it, and a
// 24-byte transform that enciphers three DES blocks as one unit. Everything
// works on caller-owned memory; nothing allocates, fails or throws.
namespace qirvo::account {

enum class Des3Direction { Encrypt, Decrypt };

// The 16 round subkeys, two words per round, in the order the block routine
// uses them (a decryption schedule holds them reversed). Each 48-bit subkey
// is kept as its eight 6-bit groups, group k being the key bits that meet
// S-box k: word 0 holds groups 1, 3, 5, 7 in bits 24-29, 16-21, 8-13, 0-5;
// word 1 holds groups 2, 4, 6, 8 in the same places.
using DesSchedule = std::array<std::uint32_t, 32>;

// Three schedules in layer order (96 words) and nothing else: no chaining
// value, no position.
struct Des3Context {
    std::array<DesSchedule, 3> layers{};
};

inline constexpr std::size_t kDesKeySize = 8;
inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr std::size_t kDes3KeySize = 24;
inline constexpr std::size_t kDes3BlockSize = 24;
inline constexpr std::size_t kDes3ScheduleWords = 96;

// The standard DES key schedule (PC-1, the left rotations, PC-2), arranged as
// above. The parity bits are ignored; weak keys are accepted.
DesSchedule des_make_schedule(std::span<const std::uint8_t, kDesKeySize> key,
                              Des3Direction direction);

// One DES encryption or decryption of the block in place, depending only on
// how the schedule was made. Byte 0 is the most significant byte of the left
// half, as in the published test values.
void des_block(std::span<std::uint8_t, kDesBlockSize> block, const DesSchedule& schedule);

// Key bytes 0-7 are K1, 8-15 K2, 16-23 K3. Encrypt: E(K1), D(K2), E(K3).
// Decrypt, the exact inverse: D(K3), E(K2), D(K1). Overwrites the context.
void des3_set_key(Des3Context& context, std::span<const std::uint8_t, kDes3KeySize> key,
                  Des3Direction direction);

// Three blocks side by side; after the first and after the second layer the
// right half of each block trades places with the left half of the next, so
// a change anywhere reaches all 24 bytes. Input and output may be the same.
void des3_transform(const Des3Context& context, std::span<const std::uint8_t, kDes3BlockSize> input,
                    std::span<std::uint8_t, kDes3BlockSize> output);

// Turns a text passphrase into a 24-byte key. The passphrase is read up to
// its first 0x00 or the end of the buffer, whichever comes first, and every
// byte read is overwritten with 0x00. Only the low seven bits of each byte
// count. A passphrase of n bytes takes max(1, ceil(n / 24)) passes. The
// context is used as scratch and left holding what it held before.
void des3_key_from_passphrase(Des3Context& context, std::span<std::uint8_t> passphrase,
                              std::span<std::uint8_t, kDes3KeySize> key);

// Copy the three schedules out of and back into a context, in layer order.
void des3_save_schedules(const Des3Context& context,
                         std::span<std::uint32_t, kDes3ScheduleWords> into);
void des3_restore_schedules(Des3Context& context,
                            std::span<const std::uint32_t, kDes3ScheduleWords> from);

// One line of the remembered-account file. The plaintext of `cipher` is the
// line's GBK bytes, a 0x00 terminator and filler, so a line holds at most 23
// bytes of text.
struct LineRecord {
    std::uint8_t cipher[kDes3BlockSize];
    std::uint8_t reserved;  // not defined; readers ignore it
    std::uint8_t zero;      // 0x00
    std::uint8_t cr;        // 0x0D
    std::uint8_t lf;        // 0x0A
};
static_assert(sizeof(LineRecord) == 28);

inline constexpr std::size_t kLineRecordSize = sizeof(LineRecord);
inline constexpr std::size_t kMaxLineBytes = kDes3BlockSize - 1;

}  // namespace qirvo::account
