// Finding a key in the bytes of an index file, for tests that damage one entry by hand.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/rtl/Types.h"

// Where a live leaf entry lies: the file offset of its key (the key starts with the record number,
// 4 bytes little-endian, then the key parts), its position in the leaf (1-based) and the leaf's
// entry count. At 0 when no leaf holds an entry for that record.
struct TLeafEntry {
  std::size_t At = 0;
  int Position = 0;
  int Count = 0;
};

// The leaf entry of record RecNo in the B-tree file F: page size, key size and entry size are the
// header's first three words; a page is a leaf when its leftmost child is 0. Only entries within a
// page's count are looked at, not the bytes a split leaves behind.
inline TLeafEntry FindLeafEntry(const std::vector<Byte>& F, Integer RecNo) {
  auto word = [&](std::size_t At) { return std::size_t(F[At] | (F[At + 1] << 8)); };
  TLeafEntry found;
  if (F.size() < 8) return found;
  const std::size_t ps = word(0), es = word(4);
  if (ps == 0 || es < 6) return found;
  for (std::size_t page = ps; page + ps <= F.size(); page += ps) {
    if (word(page) != 0) continue;
    const int count = int(word(page + 2));
    for (int i = 1; i <= count && page + 4 + std::size_t(i) * es <= page + ps; ++i) {
      const std::size_t key = page + 4 + std::size_t(i - 1) * es + 2;
      const Integer n = Integer(F[key] | (F[key + 1] << 8) | (F[key + 2] << 16) | (Cardinal(F[key + 3]) << 24));
      if (n == RecNo) return {key, i, count};
    }
  }
  return found;
}

// Makes the leaf entry at Entry name record RecNo instead.
inline void SetEntryRecNo(std::vector<Byte>& F, const TLeafEntry& Entry, Integer RecNo) {
  for (int b = 0; b < 4; ++b) F[Entry.At + std::size_t(b)] = Byte(Cardinal(RecNo) >> (8 * b));
}

// Changes the first letter of the text that leads the key of record RecNo's leaf entry (after the
// record number and the text's length byte) from From to To: the entry then names a record that
// gives another key. False, nothing changed, when no leaf entry names RecNo or the letter is not
// From.
inline bool ChangeEntryFirstLetter(std::vector<Byte>& F, Integer RecNo, char From, char To) {
  const TLeafEntry Entry = FindLeafEntry(F, RecNo);
  if (Entry.At == 0 || F[Entry.At + 5] != Byte(From)) return false;
  F[Entry.At + 5] = Byte(To);
  return true;
}
