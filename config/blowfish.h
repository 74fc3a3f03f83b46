// The credential cipher: Blowfish (64-bit blocks, 16 rounds, no chaining)
// over hexadecimal text, with each 32-bit half read least significant byte
// first. The program only decrypts; encryption builds the key schedule and
// serves the credentials tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BlowfishContext {
  uint32_t P[18];
  uint32_t S[4][256];
};

// The one key schedule of the process; all zero between DecryptHex calls.
extern BlowfishContext blowfishContext;

// Initial tables: the fractional hexadecimal digits of pi (blowfish_tables.cpp).
extern const uint32_t kInitialP[18];
extern const uint32_t kInitialS[1024];

// The key every credential value is encrypted with.
constexpr const char PROGRAM_KEY[] = "PAXOLUN";

uint32_t BlowfishF(const BlowfishContext* ctx, uint32_t x);
void BlowfishEncryptBlock(const BlowfishContext* ctx, uint32_t* left, uint32_t* right);
void BlowfishDecryptBlock(const BlowfishContext* ctx, uint32_t* left, uint32_t* right);

// Expands `key` (`length` >= 1 bytes) into `ctx` by the standard schedule.
void BlowfishSetKey(BlowfishContext* ctx, const unsigned char* key, size_t length);

// Decodes count/2 bytes from pairs of hex digits, high nibble first. Digits are
// not validated: 'A'..'F' count 10..15, any other byte c counts (c - '0') & 0xFF.
void HexToBytes(const char* chars, size_t count, unsigned char* out);

// Decrypts the whole 16-character groups of `hexText` into `out`, followed by
// one zero byte; a trailing partial group is ignored. `out` needs
// strlen(hexText) / 2 + 1 bytes. Wipes blowfishContext afterwards. Returns 1.
int DecryptHex(const char* hexText, unsigned char* out, const char* key);

// The inverse of DecryptHex: `plain` padded with zero bytes to a multiple of 8,
// encrypted block by block, written as upper-case hex. Wipes the context too.
std::string EncryptHex(const std::string& plain, const char* key);

// DecryptHex and the text up to the first zero byte of its output.
std::string DecryptToText(const std::string& hexText, const char* key);
