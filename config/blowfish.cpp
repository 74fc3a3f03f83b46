/*
 * Blowfish over the process-wide blowfishContext: BlowfishSetKey fills P and S from the initial
 * tables and the key, the block functions run the 16 rounds forwards or backwards, and DecryptHex
 * and EncryptHex turn hex text into blocks and back. Both text functions key the shared context
 * first and wipe it to zero last, so it holds no schedule between calls and two calls must not run
 * at once.
 */
#include "config/blowfish.h"

#include <cstring>
#include <vector>

#include "common/wipe.h"

BlowfishContext blowfishContext;

namespace {

// Least significant byte first: {0x01, 0x02, 0x03, 0x04} gives 0x04030201.
uint32_t LoadLittleEndian(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void StoreLittleEndian(uint32_t w, unsigned char* b) {
  b[0] = static_cast<unsigned char>(w);
  b[1] = static_cast<unsigned char>(w >> 8);
  b[2] = static_cast<unsigned char>(w >> 16);
  b[3] = static_cast<unsigned char>(w >> 24);
}

// 0x37 is 'A' minus 10, so 'A'..'F' give 10..15; every other byte is taken as c minus '0'.
unsigned char HexDigitValue(char c) {
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 0x37);
  return static_cast<unsigned char>(c - 0x30);
}

void WipeContext(BlowfishContext* ctx) {
  WipeBytes(ctx, sizeof *ctx);
}

// Keys the shared context from the key's bytes before its terminating zero.
void SetProgramKey(const char* key) {
  BlowfishSetKey(&blowfishContext, reinterpret_cast<const unsigned char*>(key), strlen(key));
}

}  // namespace

// Splits x into four bytes, highest first, each indexing its own S box.
uint32_t BlowfishF(const BlowfishContext* ctx, uint32_t x) {
  uint32_t a = x >> 24, b = (x >> 16) & 0xFF, c = (x >> 8) & 0xFF, d = x & 0xFF;
  return ((ctx->S[0][a] + ctx->S[1][b]) ^ ctx->S[2][c]) + ctx->S[3][d];
}

void BlowfishEncryptBlock(const BlowfishContext* ctx, uint32_t* left, uint32_t* right) {
  uint32_t l = *left, r = *right;
  for (int i = 0; i < 16; ++i) {
    l ^= ctx->P[i];
    r ^= BlowfishF(ctx, l);
    std::swap(l, r);
  }
  // Undoes the last round's swap before P[16] and P[17] are applied.
  std::swap(l, r);
  r ^= ctx->P[16];
  l ^= ctx->P[17];
  *left = l;
  *right = r;
}

void BlowfishDecryptBlock(const BlowfishContext* ctx, uint32_t* left, uint32_t* right) {
  uint32_t l = *left, r = *right;
  // The encryption's rounds in reverse: P[17] down to P[2], then P[1] and P[0] where encryption
  // used P[16] and P[17].
  for (int i = 17; i >= 2; --i) {
    l ^= ctx->P[i];
    r ^= BlowfishF(ctx, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= ctx->P[1];
  l ^= ctx->P[0];
  *left = l;
  *right = r;
}

void BlowfishSetKey(BlowfishContext* ctx, const unsigned char* key, size_t length) {
  memcpy(ctx->S, kInitialS, sizeof ctx->S);
  size_t j = 0;
  for (int i = 0; i < 18; ++i) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
      // Key bytes go in most significant first and cycle: with a 3-byte key, P[0] takes bytes 0,
      // 1, 2, 0 and P[1] starts at byte 1.
      w = (w << 8) | key[j];
      if (++j == length) j = 0;
    }
    ctx->P[i] = kInitialP[i] ^ w;
  }
  // Each encryption uses the P and S entries replaced so far, and its output, kept in l and r,
  // feeds the next one.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    BlowfishEncryptBlock(ctx, &l, &r);
    ctx->P[i] = l;
    ctx->P[i + 1] = r;
  }
  for (int box = 0; box < 4; ++box) {
    for (int i = 0; i < 256; i += 2) {
      BlowfishEncryptBlock(ctx, &l, &r);
      ctx->S[box][i] = l;
      ctx->S[box][i + 1] = r;
    }
  }
}

void HexToBytes(const char* chars, size_t count, unsigned char* out) {
  for (size_t k = 0; k < count / 2; ++k) {
    out[k] = static_cast<unsigned char>(16 * HexDigitValue(chars[2 * k]) +
                                        HexDigitValue(chars[2 * k + 1]));
  }
}

int DecryptHex(const char* hexText, unsigned char* out, const char* key) {
  SetProgramKey(key);
  size_t n = strlen(hexText);
  // Only whole 16-digit groups are decrypted: 35 digits give whole = 32, two blocks into
  // out[0..15], and the terminating zero at out[16].
  size_t whole = n - n % 16;
  for (size_t offset = 0; offset < whole; offset += 16) {
    unsigned char block[8];
    HexToBytes(hexText + offset, 16, block);
    uint32_t l = LoadLittleEndian(block), r = LoadLittleEndian(block + 4);
    BlowfishDecryptBlock(&blowfishContext, &l, &r);
    StoreLittleEndian(l, out + offset / 2);
    StoreLittleEndian(r, out + offset / 2 + 4);
  }
  out[whole / 2] = 0;
  WipeContext(&blowfishContext);
  return 1;
}

std::string EncryptHex(const std::string& plain, const char* key) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::vector<unsigned char> padded(plain.begin(), plain.end());
  // Rounds up to a whole block: 9 bytes become 16, while 0 stay 0 and give empty hex.
  padded.resize((padded.size() + 7) / 8 * 8, 0);
  SetProgramKey(key);
  std::string hex;
  for (size_t offset = 0; offset < padded.size(); offset += 8) {
    uint32_t l = LoadLittleEndian(&padded[offset]), r = LoadLittleEndian(&padded[offset + 4]);
    BlowfishEncryptBlock(&blowfishContext, &l, &r);
    unsigned char block[8];
    StoreLittleEndian(l, block);
    StoreLittleEndian(r, block + 4);
    for (unsigned char b : block) {
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
  }
  WipeContext(&blowfishContext);
  if (!padded.empty()) WipeBytes(padded.data(), padded.size());
  return hex;
}

std::string DecryptToText(const std::string& hexText, const char* key) {
  std::vector<unsigned char> out(hexText.size() / 2 + 1);
  DecryptHex(hexText.c_str(), out.data(), key);
  // The text stops at the first zero byte, which also drops EncryptHex's zero padding.
  std::string text(reinterpret_cast<const char*>(out.data()));
  WipeBytes(out.data(), out.size());
  return text;
}
