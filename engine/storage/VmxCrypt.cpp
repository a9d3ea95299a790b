// The table cipher. The state is two 16-bit words, A (started from the key's high word) and B
// (its low word). Every byte advances the state by one step that depends only on the pass
// constants; the enciphered byte is then folded back into the state, so that enciphering and
// deciphering, which both see the enciphered byte, evolve the same state.
#include "engine/storage/VmxCrypt.h"

#include <bit>

namespace {

struct TCipherPass {
  Word C1, C2, C3, C4;
  bool Forward;  // first byte to last, else last to first
};

// The three passes of EncryptBuffer, in order; DecryptBuffer runs them in reverse order. The
// constants are stored files' format: changing one makes every encrypted table unreadable.
constexpr TCipherPass CipherPasses[3] = {
    {0x3300, 0x0010, 0x2578, 0x0062, true},
    {0x8625, 0x0026, 0x5200, 0x1000, false},
    {0x6092, 0x9007, 0x8880, 0x9005, true},
};

struct TCipherState {
  Word A, B;

  explicit TCipherState(Cardinal Key) : A(Word(Key >> 16)), B(Word(Key & 0xFFFF)) {}

  // Advances the state by one byte position; the caller then combines the byte with the high
  // byte of A and absorbs the enciphered byte.
  void Step(const TCipherPass& P) {
    const unsigned sum = unsigned(A) + P.C1;
    A = Word(sum);
    const unsigned carry = sum > 0xFFFF ? 1 : 0;
    B = Word(unsigned(B) + P.C2 + carry);
    const unsigned t = B >> 15;
    B = Word(B << 1);
    const unsigned u = A & 1;
    A = Word((t << 15) | (A >> 1));
    B = Word((B & 0xFF00) | ((B + u) & 0xFF));  // no carry into the high byte
    if ((std::popcount(unsigned(B & 0xFF)) & 1) == 0) {
      B ^= P.C3;
      A ^= P.C4;
      const Word aLow = A & 0xFF;
      const Word bHigh = B >> 8;
      A = Word((A & 0xFF00) | bHigh);
      B = Word((aLow << 8) | (B & 0xFF));
      A = Word((A >> 1) | ((A & 1) << 15));
    }
  }

  // Folds an enciphered byte into the state.
  void Absorb(Byte Enciphered) {
    B = Word((B & 0xFF00) | ((B ^ Enciphered) & 0xFF));
    A = Word(A ^ ((B & 0xFF) << 8));
  }
};

template <typename Fn>
void RunPass(Byte* p, Word Len, Cardinal Key, const TCipherPass& P, Fn ByteOp) {
  TCipherState s(Key);
  if (P.Forward) {
    for (unsigned i = 0; i < Len; ++i) {
      s.Step(P);
      p[i] = ByteOp(s, p[i]);
    }
  } else {
    for (unsigned i = Len; i-- > 0;) {
      s.Step(P);
      p[i] = ByteOp(s, p[i]);
    }
  }
}

}  // namespace

void EncryptBuffer(void* Buffer, Word Len, Cardinal Key) {
  Byte* p = static_cast<Byte*>(Buffer);
  auto encipher = [](TCipherState& s, Byte x) {
    const Byte y = Byte(x + (s.A >> 8));
    s.Absorb(y);
    return y;
  };
  for (const TCipherPass& P : CipherPasses) RunPass(p, Len, Key, P, encipher);
}

void DecryptBuffer(void* Buffer, Word Len, Cardinal Key) {
  Byte* p = static_cast<Byte*>(Buffer);
  auto decipher = [](TCipherState& s, Byte y) {
    const Byte high = Byte(s.A >> 8);  // taken before the state absorbs y
    s.Absorb(y);
    return Byte(y - high);
  };
  for (int i = 2; i >= 0; --i) RunPass(p, Len, Key, CipherPasses[i], decipher);
}
