// The table cipher: the engine's own symmetric byte cipher for encrypted tables.
//
// A 32-bit table key enciphers record data, memo and blob blocks in place. Key 0 is never passed
// here: it means "no cipher" and the streams skip the call. The cipher keeps the length, starts
// from the key again for every call (so equal plain ranges give equal enciphered ranges under one
// key, wherever they lie), and runs three passes, the middle one backwards, so that every byte of
// a range depends on every later byte as well.
#pragma once

#include "framework/rtl/Types.h"

// Enciphers Len bytes of Buffer in place with Key. Len 0 does nothing.
void EncryptBuffer(void* Buffer, Word Len, Cardinal Key);
// The exact inverse of EncryptBuffer with the same key.
void DecryptBuffer(void* Buffer, Word Len, Cardinal Key);
