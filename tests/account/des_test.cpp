/*
 * Checks the table-driven single DES, its key schedule, the three-layer 24-byte transform,
 * schedule save and restore, and the passphrase key derivation. Single DES is held against fixed
 * vectors and against the bit-by-bit reference on random input. The 24-byte transform is held
 * against referenceTransform, which is built from that reference. The derivation is held against
 * expectedKey. Every random case uses a fixed seed, so each run repeats the same inputs.
 */
#include "account/des.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "account/reference_des.h"

namespace qirvo::account {
namespace {

using Bytes24 = std::array<std::uint8_t, 24>;
using test::Bytes8;
using test::referenceDes;

// Reads two hex digits per byte. A wrong length fails the expectation but still returns: the loop
// bound keeps substr inside the string, and bytes that get no digits stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> fromHex(const std::string& hex) {
    std::array<std::uint8_t, N> bytes{};
    EXPECT_EQ(hex.size(), 2 * N) << hex;
    for (std::size_t i = 0; i < N && 2 * i + 1 < hex.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

// Each byte is the low eight bits of one generator output.
template <std::size_t N>
std::array<std::uint8_t, N> randomBytes(std::mt19937& random) {
    std::array<std::uint8_t, N> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// The published derivation key, written out here apart from the code.
const Bytes24 kDerivationKey = fromHex<24>("3a7c5e91d2b4f6086e1d9c3b7a5f2e48c905b7e31f6d8a24");

// The block is taken by value and transformed in place with a fresh schedule; the direction
// decides the subkey order.
Bytes8 desOf(const Bytes8& key, Bytes8 block, Des3Direction direction) {
    des_block(block, des_make_schedule(key, direction));
    return block;
}

// Published single-DES values: the worked textbook example, the FIPS 81
// example, the first entries of the NBS variable-plaintext and
// variable-key tables, and others from the common validation sets.
TEST(Des, GivesThePublishedTestValuesBothWays) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
        {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    };
    // Each case runs both ways, plain to cipher and cipher back to plain, so the reversed schedule
    // of Decrypt is checked on the same values.
    for (const Case& c : cases) {
        const auto key = fromHex<8>(c.key);
        const auto plain = fromHex<8>(c.plain);
        const auto cipher = fromHex<8>(c.cipher);
        EXPECT_EQ(desOf(key, plain, Des3Direction::Encrypt), cipher) << c.key << " " << c.plain;
        EXPECT_EQ(desOf(key, cipher, Des3Direction::Decrypt), plain) << c.key << " " << c.cipher;
    }
}

TEST(Des, AgreesWithALiteralImplementationOnRandomKeysAndBlocks) {
    std::mt19937 random(20240501);
    // 2000 random key and block pairs in each direction; ASSERT stops at the first mismatch
    // instead of flooding the output.
    for (int i = 0; i < 2000; ++i) {
        const auto key = randomBytes<8>(random);
        const auto block = randomBytes<8>(random);
        ASSERT_EQ(desOf(key, block, Des3Direction::Encrypt), referenceDes(key, block, false));
        ASSERT_EQ(desOf(key, block, Des3Direction::Decrypt), referenceDes(key, block, true));
    }
}

// Subkeys 1 and 16 of the worked example's key, as the textbook lists them:
// K1 = 000110 110000 001011 101111 111111 000111 000001 110010,
// K16 = 110010 110011 110110 001011 000011 100001 011111 110101.
TEST(DesSchedule, HoldsTheSubkeyGroupsInTheirPlacesAndOrder) {
    const auto key = fromHex<8>("133457799BBCDFF1");
    const DesSchedule encrypt = des_make_schedule(key, Des3Direction::Encrypt);
    const DesSchedule decrypt = des_make_schedule(key, Des3Direction::Decrypt);
    // Word 0 packs groups 1, 3, 5, 7 of K1 into one byte each: 000110, 001011, 111111, 000001 give
    // 0x06, 0x0B, 0x3F, 0x01. Word 1 packs groups 2, 4, 6, 8: 0x30, 0x2F, 0x07, 0x32.
    EXPECT_EQ(encrypt[0], 0x060B3F01u);
    EXPECT_EQ(encrypt[1], 0x302F0732u);
    // The Decrypt schedule starts with K16: its groups 1, 3, 5, 7 (110010, 110110, 000011, 011111)
    // give 0x3236031F.
    EXPECT_EQ(decrypt[0], 0x3236031Fu);
    EXPECT_EQ(decrypt[1], 0x330B2135u);

    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i) {
        const auto randomKey = randomBytes<8>(random);
        const DesSchedule forward = des_make_schedule(randomKey, Des3Direction::Encrypt);
        const DesSchedule backward = des_make_schedule(randomKey, Des3Direction::Decrypt);
        // Each round fills two words. The Decrypt schedule holds the same words with the rounds
        // reversed, so its round 15 - r equals encrypt round r.
        for (int round = 0; round < 16; ++round) {
            const auto g = [&](int k) { return test::referenceSubkeyGroup(randomKey, round, k); };
            EXPECT_EQ(forward[2 * round], (g(1) << 24) | (g(3) << 16) | (g(5) << 8) | g(7));
            EXPECT_EQ(forward[2 * round + 1], (g(2) << 24) | (g(4) << 16) | (g(6) << 8) | g(8));
            EXPECT_EQ(backward[2 * (15 - round)], forward[2 * round]);
            EXPECT_EQ(backward[2 * (15 - round) + 1], forward[2 * round + 1]);
        }
    }
}

TEST(DesSchedule, IgnoresTheParityBits) {
    std::mt19937 random(11);
    for (int i = 0; i < 20; ++i) {
        auto key = randomBytes<8>(random);
        auto flipped = key;
        // Each byte's lowest bit is flipped or not at random; those are the parity bits, which the
        // schedule must drop.
        for (auto& byte : flipped) byte ^= static_cast<std::uint8_t>(random() & 1);
        EXPECT_EQ(des_make_schedule(key, Des3Direction::Encrypt),
                  des_make_schedule(flipped, Des3Direction::Encrypt));
    }
}

// The transform as the description tells it, built from the literal DES.
Bytes24 referenceTransform(const Bytes24& key, const Bytes24& input, Des3Direction direction) {
    // Splits the 24-byte key into three 8-byte keys, k[i] being bytes 8i to 8i+7.
    Bytes8 k[3];
    for (int i = 0; i < 3; ++i) std::copy_n(key.begin() + 8 * i, 8, k[i].begin());
    struct Layer {
        int key;
        bool decrypt;
    };
    const bool enc = direction == Des3Direction::Encrypt;
    // Encrypting runs E(k0), D(k1), E(k2). Decrypting runs D(k2), E(k1), D(k0), so each layer
    // undoes the matching encrypting layer in reverse order.
    const Layer layers[3] = {{enc ? 0 : 2, !enc}, {1, enc}, {enc ? 2 : 0, !enc}};
    Bytes24 data = input;
    for (int l = 0; l < 3; ++l) {
        // The exchange comes only between layers, twice in all, never before the first or after
        // the last.
        if (l > 0) {
            // Words 1<->2 and 3<->4.
            std::swap_ranges(data.begin() + 4, data.begin() + 8, data.begin() + 8);
            std::swap_ranges(data.begin() + 12, data.begin() + 16, data.begin() + 16);
        }
        for (int b = 0; b < 3; ++b) {
            Bytes8 block;
            std::copy_n(data.begin() + 8 * b, 8, block.begin());
            block = referenceDes(k[layers[l].key], block, layers[l].decrypt);
            std::copy(block.begin(), block.end(), data.begin() + 8 * b);
        }
    }
    return data;
}

Des3Context contextFor(const Bytes24& key, Des3Direction direction) {
    Des3Context context;
    des3_set_key(context, key, direction);
    return context;
}

// The output starts zeroed, so nothing from an earlier call can leak into a comparison.
Bytes24 transformed(const Des3Context& context, const Bytes24& input) {
    Bytes24 output{};
    des3_transform(context, input, output);
    return output;
}

TEST(Des3, SetKeyFillsTheLayersInOrderAndOverwrites) {
    std::mt19937 random(3);
    const auto key = randomBytes<24>(random);
    const auto k = [&](int i) {
        Bytes8 part;
        std::copy_n(key.begin() + 8 * i, 8, part.begin());
        return part;
    };
    // The context first holds another key in the other direction, so these checks also prove that
    // des3_set_key replaces every layer.
    Des3Context context = contextFor(randomBytes<24>(random), Des3Direction::Decrypt);
    des3_set_key(context, key, Des3Direction::Encrypt);
    EXPECT_EQ(context.layers[0], des_make_schedule(k(0), Des3Direction::Encrypt));
    EXPECT_EQ(context.layers[1], des_make_schedule(k(1), Des3Direction::Decrypt));
    EXPECT_EQ(context.layers[2], des_make_schedule(k(2), Des3Direction::Encrypt));
    des3_set_key(context, key, Des3Direction::Decrypt);
    EXPECT_EQ(context.layers[0], des_make_schedule(k(2), Des3Direction::Decrypt));
    EXPECT_EQ(context.layers[1], des_make_schedule(k(1), Des3Direction::Encrypt));
    EXPECT_EQ(context.layers[2], des_make_schedule(k(0), Des3Direction::Decrypt));
}

TEST(Des3, TransformMatchesTheLayeredDesWithWordExchanges) {
    std::mt19937 random(5);
    for (int i = 0; i < 100; ++i) {
        const auto key = randomBytes<24>(random);
        const auto input = randomBytes<24>(random);
        for (const auto direction : {Des3Direction::Encrypt, Des3Direction::Decrypt}) {
            ASSERT_EQ(transformed(contextFor(key, direction), input),
                      referenceTransform(key, input, direction));
        }
    }
}

TEST(Des3, DecryptionUndoesEncryptionAlsoInPlace) {
    std::mt19937 random(9);
    for (int i = 0; i < 500; ++i) {
        const auto key = randomBytes<24>(random);
        const Des3Context encrypt = contextFor(key, Des3Direction::Encrypt);
        const Des3Context decrypt = contextFor(key, Des3Direction::Decrypt);
        const auto plain = randomBytes<24>(random);
        const Bytes24 cipher = transformed(encrypt, plain);
        // A cipher equal to its plaintext would let the round trip pass without any work.
        ASSERT_NE(cipher, plain);
        Bytes24 buffer = cipher;
        // Input and output are the same buffer, so the transform must read each block before
        // overwriting it.
        des3_transform(decrypt, buffer, buffer);
        ASSERT_EQ(buffer, plain);
        des3_transform(encrypt, buffer, buffer);
        ASSERT_EQ(buffer, cipher);
    }
}

TEST(Des3, OneChangedByteChangesAllThreeBlocks) {
    std::mt19937 random(13);
    const Des3Context context = contextFor(randomBytes<24>(random), Des3Direction::Encrypt);
    const auto input = randomBytes<24>(random);
    const Bytes24 base = transformed(context, input);
    for (std::size_t position = 0; position < 24; ++position) {
        // Flips the lowest and the highest bit of each of the 24 bytes, 48 variants in all. Each
        // of the three output blocks must change, so the word exchanges carry every input byte
        // into all three blocks.
        for (const std::uint8_t flip : {0x01, 0x80}) {
            Bytes24 changed = input;
            changed[position] ^= flip;
            const Bytes24 output = transformed(context, changed);
            for (int block = 0; block < 3; ++block) {
                EXPECT_FALSE(std::equal(output.begin() + 8 * block, output.begin() + 8 * block + 8,
                                        base.begin() + 8 * block))
                    << "byte " << position << " left block " << block << " unchanged";
            }
        }
    }
}

TEST(Des3, SaveAndRestoreCopyAllThreeSchedules) {
    std::mt19937 random(17);
    const Des3Context original = contextFor(randomBytes<24>(random), Des3Direction::Encrypt);
    // Three schedules of 32 words each (two per round). The check below pins layer 1 to words 32
    // to 63, so the layers are stored in order.
    std::array<std::uint32_t, 96> words{};
    des3_save_schedules(original, words);
    EXPECT_TRUE(
        std::equal(original.layers[1].begin(), original.layers[1].end(), words.begin() + 32));
    Des3Context other = contextFor(randomBytes<24>(random), Des3Direction::Decrypt);
    // The target context holds another key in the other direction, so only a full copy of all
    // three layers can match.
    des3_restore_schedules(other, words);
    EXPECT_EQ(other.layers, original.layers);
}

// The derivation as described: start from the built-in key, XOR in up to 24
// passphrase bytes (low seven bits) per pass, transform under the built-in
// key after each pass.
Bytes24 expectedKey(const std::vector<std::uint8_t>& passphrase) {
    const Des3Context derivation = contextFor(kDerivationKey, Des3Direction::Encrypt);
    Bytes24 key = kDerivationKey;
    std::size_t next = 0;
    // The do-while transforms at least once, so the empty passphrase still yields one transform.
    // For 25 bytes: the first pass XORs bytes 0 to 23, the second XORs byte 24 into key[0], giving
    // two transforms.
    do {
        for (std::size_t i = 0; i < 24 && next < passphrase.size(); ++i, ++next) {
            // Only the low seven bits of each passphrase byte count.
            key[i] ^= passphrase[next] & 0x7F;
        }
        key = transformed(derivation, key);
    } while (next < passphrase.size());
    return key;
}

// The buffer is passed mutable because the derivation zeroes the bytes it reads.
Bytes24 derive(Des3Context& context, std::vector<std::uint8_t>& buffer) {
    Bytes24 key{};
    des3_key_from_passphrase(context, buffer, key);
    return key;
}

TEST(Des3Passphrase, DerivesByPassesOfTwentyFourBytes) {
    std::mt19937 random(19);
    // One pass up to 24 bytes, two from 25, three from 49.
    for (const std::size_t length : {0, 1, 23, 24, 25, 48, 49}) {
        std::vector<std::uint8_t> text(length);
        // Bytes run from 1 to 255 so no 0 ends the text early; the appended 0 is the terminator
        // the derivation stops at.
        for (auto& byte : text) byte = static_cast<std::uint8_t>(1 + random() % 255);
        std::vector<std::uint8_t> buffer = text;
        buffer.push_back(0);
        Des3Context context;
        EXPECT_EQ(derive(context, buffer), expectedKey(text)) << length << " bytes";
    }
    // The empty passphrase: the built-in key transformed under itself.
    const Des3Context derivation = contextFor(kDerivationKey, Des3Direction::Encrypt);
    std::vector<std::uint8_t> empty{0};
    Des3Context context;
    EXPECT_EQ(derive(context, empty), transformed(derivation, kDerivationKey));
}

TEST(Des3Passphrase, WipesWhatItReadsAndNothingElse) {
    std::vector<std::uint8_t> buffer = {0xBF, 0xDA, 0xC1, 0xEE, 'q', 'z', 'v', 0, 'x', 'y'};
    Des3Context context;
    const Bytes24 first = derive(context, buffer);
    // The seven text bytes and the terminator are zeroed; 'x' and 'y' after the terminator stay.
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'}));
    // The wiped buffer now reads as the empty passphrase.
    const Bytes24 second = derive(context, buffer);
    std::vector<std::uint8_t> empty{0};
    EXPECT_EQ(second, derive(context, empty));
    EXPECT_NE(first, second);
}

TEST(Des3Passphrase, StopsAtTheEndOfABufferWithoutTerminator) {
    // Without a 0, the end of the vector ends the passphrase; the result matches the terminated
    // form and all three bytes are zeroed.
    std::vector<std::uint8_t> unterminated = {'a', 'b', 'c'};
    std::vector<std::uint8_t> terminated = {'a', 'b', 'c', 0};
    Des3Context context;
    EXPECT_EQ(derive(context, unterminated), derive(context, terminated));
    EXPECT_EQ(unterminated, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(Des3Passphrase, IgnoresTheHighBitOfEveryByte) {
    std::vector<std::uint8_t> low = {0x3F, 0x5A, 0x41, 0x6E, 'q', 'z', 'v', 0};
    // The first five bytes differ only in the high bit, which the derivation masks away.
    std::vector<std::uint8_t> high = {0xBF, 0xDA, 0xC1, 0xEE, 'q' | 0x80, 'z', 'v', 0};
    Des3Context context;
    EXPECT_EQ(derive(context, low), derive(context, high));
}

TEST(Des3Passphrase, LeavesTheContextAsItFoundIt) {
    std::mt19937 random(23);
    // The context already holds a random key in Decrypt direction. The derivation is given this
    // context, yet its layers must come out exactly as they went in.
    Des3Context context = contextFor(randomBytes<24>(random), Des3Direction::Decrypt);
    const Des3Context before = context;
    std::vector<std::uint8_t> buffer = {'s', 'e', 'c', 'r', 'e', 't', 0};
    derive(context, buffer);
    EXPECT_EQ(context.layers, before.layers);
}

}  // namespace
}  // namespace qirvo::account
