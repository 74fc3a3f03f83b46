/*
 * Tests the cipher: the initial tables' first and last words, published vectors through
 * BlowfishSetKey and the block functions directly, round trips through EncryptHex and
 * DecryptToText, and the handling of empty, partial and non-hex input. ContextIsZero checks after
 * a call that the shared blowfishContext was wiped, and Decrypt uses the built-in program key.
 */
#include "config/blowfish.h"

#include <gtest/gtest.h>

namespace {

bool ContextIsZero() {
  for (uint32_t w : blowfishContext.P) {
    if (w != 0) return false;
  }
  for (auto& box : blowfishContext.S) {
    for (uint32_t w : box) {
      if (w != 0) return false;
    }
  }
  return true;
}

std::string Decrypt(const std::string& hex) {
  return DecryptToText(hex, PROGRAM_KEY);
}

}  // namespace

TEST(BlowfishTables, AreTheDigitsOfPi) {
  EXPECT_EQ(kInitialP[0], 0x243F6A88u);
  EXPECT_EQ(kInitialP[1], 0x85A308D3u);
  EXPECT_EQ(kInitialP[2], 0x13198A2Eu);
  EXPECT_EQ(kInitialP[17], 0x8979FB1Bu);
  EXPECT_EQ(kInitialS[0], 0xD1310BA6u);
  EXPECT_EQ(kInitialS[1], 0x98DFB5ACu);
  EXPECT_EQ(kInitialS[1023], 0x3AC372E6u);
}

// Published vectors (conventional byte order: each half most significant byte first).
TEST(Blowfish, MatchesPublishedVectors) {
  struct Vector {
    uint64_t key, plain, cipher;
  } vectors[] = {
      {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
      {0x3000000000000000ull, 0x1000000000000001ull, 0x7D856F9A613063F2ull},
      {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
      {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x0ACEAB0FC6A0A28Dull},
  };
  for (const Vector& v : vectors) {
    unsigned char key[8];
    // The key goes in most significant byte first and each half is taken as a plain 32-bit word,
    // so these vectors test the block functions without the hex code's byte order.
    for (int i = 0; i < 8; ++i) key[i] = static_cast<unsigned char>(v.key >> (56 - 8 * i));
    BlowfishContext ctx;
    BlowfishSetKey(&ctx, key, 8);
    uint32_t l = static_cast<uint32_t>(v.plain >> 32), r = static_cast<uint32_t>(v.plain);
    BlowfishEncryptBlock(&ctx, &l, &r);
    EXPECT_EQ((static_cast<uint64_t>(l) << 32) | r, v.cipher);
    BlowfishDecryptBlock(&ctx, &l, &r);
    EXPECT_EQ((static_cast<uint64_t>(l) << 32) | r, v.plain);
  }
}

TEST(DecryptHex, RoundTripsValuesOfEveryPaddingLength) {
  for (const std::string& value :
       {std::string(""), std::string("geheim!"), std::string("12345678"), std::string("123456789"),
        std::string("\xfc"
                    "ber-Passwort mit Leerzeichen")}) {
    std::string hex = EncryptHex(value, PROGRAM_KEY);
    // Each started 8 bytes add 16 hex digits: 9 bytes give 2 blocks, 32 digits.
    EXPECT_EQ(hex.size(), (value.size() + 7) / 8 * 16);
    EXPECT_EQ(Decrypt(hex), value);
    EXPECT_TRUE(ContextIsZero());
  }
}

TEST(DecryptHex, EmptyAndPartialTexts) {
  unsigned char out[32];
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(DecryptHex("", out, PROGRAM_KEY), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_TRUE(ContextIsZero());
  // A trailing partial group is ignored, never read past.
  std::string hex = EncryptHex("abcdefgh", PROGRAM_KEY);
  // The four extra digits form no whole group of 16 and are skipped; "0123" alone gives an empty
  // text.
  EXPECT_EQ(Decrypt(hex + "0123"), "abcdefgh");
  EXPECT_EQ(Decrypt("0123"), "");
}

TEST(HexToBytes, DoesNotValidateDigits) {
  unsigned char out[4];
  HexToBytes("afaFAF0x", 8, out);
  EXPECT_EQ(out[0], 0x46);  // 'a' counts 0x31, 'f' 0x36: 0x310 + 0x36
  EXPECT_EQ(out[1], 0x1F);  // 'a' 0x31 * 16 + 'F' 15
  EXPECT_EQ(out[2], 0xAF);
  EXPECT_EQ(out[3], static_cast<unsigned char>(0 * 16 + ('x' - '0')));
}

TEST(DecryptHex, SameInputsSameOutput) {
  std::string hex = EncryptHex("LOGIN-NAME", PROGRAM_KEY);
  // Decrypting twice gives the same text because each call keys the context anew; another key
  // gives other bytes.
  EXPECT_EQ(Decrypt(hex), Decrypt(hex));
  EXPECT_NE(DecryptToText(hex, "OTHERKEY"), "LOGIN-NAME");
}
