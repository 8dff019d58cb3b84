// AES encryption written from FIPS-197: key expansion, SubBytes, ShiftRows, MixColumns, AddRoundKey.
#include "bookc/Aes.h"

#include <cstring>

namespace cv::bookc {

namespace {

// The S-box is computed once from its definition (multiplicative inverse in GF(2^8), then the
// affine map), which keeps a 256-entry table of magic numbers out of the source.
struct SBox {
  uint8_t table[256];
  SBox() {
    uint8_t p = 1, q = 1;
    // p walks the generator 3, q its inverse; every non-zero element is reached once.
    do {
      p = static_cast<uint8_t>(p ^ (p << 1) ^ (p & 0x80 ? 0x1B : 0));
      q ^= static_cast<uint8_t>(q << 1);
      q ^= static_cast<uint8_t>(q << 2);
      q ^= static_cast<uint8_t>(q << 4);
      if (q & 0x80) q ^= 0x09;
      const uint8_t x = static_cast<uint8_t>(q ^ Rotl(q, 1) ^ Rotl(q, 2) ^ Rotl(q, 3) ^ Rotl(q, 4));
      table[p] = static_cast<uint8_t>(x ^ 0x63);
    } while (p != 1);
    table[0] = 0x63;
  }
  static uint8_t Rotl(uint8_t x, int s) { return static_cast<uint8_t>((x << s) | (x >> (8 - s))); }
};

const SBox& Box() {
  static const SBox box;
  return box;
}

uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ (x & 0x80 ? 0x1B : 0)); }

uint32_t SubWord(uint32_t w) {
  const uint8_t* s = Box().table;
  return (static_cast<uint32_t>(s[(w >> 24) & 0xFF]) << 24) | (static_cast<uint32_t>(s[(w >> 16) & 0xFF]) << 16) |
         (static_cast<uint32_t>(s[(w >> 8) & 0xFF]) << 8) | s[w & 0xFF];
}

uint32_t RotWord(uint32_t w) { return (w << 8) | (w >> 24); }

}  // namespace

bool AesSetEncryptKey(const uint8_t* key, size_t keyLength, AesContext& context) {
  context = AesContext();
  if (key == nullptr || (keyLength != 16 && keyLength != 24 && keyLength != 32)) return false;
  const int nk = static_cast<int>(keyLength / 4);
  context.rounds = nk + 6;
  const int words = 4 * (context.rounds + 1);
  uint32_t* w = context.roundKeys;
  for (int i = 0; i < nk; ++i) {
    w[i] = (static_cast<uint32_t>(key[4 * i]) << 24) | (static_cast<uint32_t>(key[4 * i + 1]) << 16) |
           (static_cast<uint32_t>(key[4 * i + 2]) << 8) | key[4 * i + 3];
  }
  uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      t = SubWord(RotWord(t)) ^ (static_cast<uint32_t>(rcon) << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  context.hasEncryptKey = true;
  return true;
}

bool AesEncryptBlock(const uint8_t* input, uint8_t* output, const AesContext& context) {
  if (!context.hasEncryptKey || input == nullptr || output == nullptr) return false;
  const uint8_t* sbox = Box().table;
  uint8_t s[16];  // state, column by column: s[4c + r]
  std::memcpy(s, input, 16);
  auto addRoundKey = [&](int round) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t k = context.roundKeys[4 * round + c];
      s[4 * c] ^= static_cast<uint8_t>(k >> 24);
      s[4 * c + 1] ^= static_cast<uint8_t>(k >> 16);
      s[4 * c + 2] ^= static_cast<uint8_t>(k >> 8);
      s[4 * c + 3] ^= static_cast<uint8_t>(k);
    }
  };
  addRoundKey(0);
  for (int round = 1; round <= context.rounds; ++round) {
    uint8_t t[16];
    // SubBytes and ShiftRows together: row r moves r columns to the left.
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) t[4 * c + r] = sbox[s[4 * ((c + r) % 4) + r]];
    }
    if (round != context.rounds) {
      for (int c = 0; c < 4; ++c) {
        uint8_t* col = t + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const uint8_t all = static_cast<uint8_t>(a0 ^ a1 ^ a2 ^ a3);
        col[0] = static_cast<uint8_t>(a0 ^ all ^ XTime(static_cast<uint8_t>(a0 ^ a1)));
        col[1] = static_cast<uint8_t>(a1 ^ all ^ XTime(static_cast<uint8_t>(a1 ^ a2)));
        col[2] = static_cast<uint8_t>(a2 ^ all ^ XTime(static_cast<uint8_t>(a2 ^ a3)));
        col[3] = static_cast<uint8_t>(a3 ^ all ^ XTime(static_cast<uint8_t>(a3 ^ a0)));
      }
    }
    std::memcpy(s, t, 16);
    addRoundKey(round);
  }
  std::memcpy(output, s, 16);
  return true;
}

}  // namespace cv::bookc
