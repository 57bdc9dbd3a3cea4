// The 6-bit character alphabet: . A-Z 0-4 _ a-z 5-9.
#include "vell/text/alphabet.h"

namespace {
constexpr char int6_chars[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
// 64 characters plus the terminator, so each 6-bit code 0-63 has exactly one character.
static_assert(sizeof int6_chars == 65);
}  // namespace

int vell_int6_to_ascii(int32_t code) { return code >= 0 && code < 64 ? int6_chars[code] : 0; }

// Zero, bytes of 128 and above, and characters outside the alphabet all give code 0, the same code
// as '.'.
int32_t vell_ascii_to_int6(int c) {
  if (c <= 0 || c >= 128) return 0;
  for (int32_t i = 0; i < 64; i++)
    if (int6_chars[i] == c) return i;
  return 0;
}
