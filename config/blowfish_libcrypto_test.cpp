// Our cipher against libcrypto's, where the tests are built with OpenSSL.
#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <random>

#include "config/blowfish.h"

// Ours reads each half least significant byte first; reversing every 4-byte
// group before and after a conventional implementation gives the same bytes.
TEST(Blowfish, AgreesWithLibcryptoOnRandomKeysAndBlocks) {
  std::mt19937 rng(20261211);
  for (int round = 0; round < 300; ++round) {
    std::string key;
    if (round == 0) {
      key = PROGRAM_KEY;
    } else {
      key.resize(1 + rng() % 56);
      for (char& c : key) c = static_cast<char>(1 + rng() % 255);  // no zero byte
    }
    unsigned char block[8];
    for (unsigned char& b : block) b = static_cast<unsigned char>(rng());
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    unsigned char reversed[8], expected[8];
    for (int i = 0; i < 8; ++i) reversed[i] = block[(i / 4) * 4 + 3 - i % 4];
    BF_KEY bf;
    BF_set_key(&bf, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    BF_ecb_encrypt(reversed, expected, &bf, BF_DECRYPT);
    for (unsigned char b : block) {
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    unsigned char out[9];
    DecryptHex(hex.c_str(), out, key.c_str());
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(out[i], expected[(i / 4) * 4 + 3 - i % 4]) << "round " << round << " byte " << i;
    }
    EXPECT_EQ(out[8], 0);
  }
}
