// The library's numeric kit: 16.16 multiply and divide, cosine, sine and arctangent on angles in
// 16-bit fractions of a turn, an approximate distance, an integer mix, and the random generator.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// cos_val[i] = round(65536 * cos(i * pi / 8192)), a quarter turn in 1/16384-turn steps;
// atan_val[i] = round(65536 * atan(i / 2048) / (2 pi)), slopes 0..1 as a 16.16 fraction of a turn.
// Both are computed by the compiler.
extern const std::array<int32_t, 4097> cos_val;
extern const std::array<int32_t, 2049> atan_val;

// 16.16 numbers. vell_fmul wraps; vell_fdiv clamps to +-0x7FFFFFFF and answers that for b = 0.
int32_t vell_fmul(int32_t a, int32_t b);
int32_t vell_fdiv(int32_t a, int32_t b);

// Angles: 0x10000 is a turn (only the low 16 bits count), counter-clockwise with y up, so fsin
// is minus the mathematical sine (screen y points down).
int32_t fcos(int32_t angle);
int32_t fsin(int32_t angle);
int32_t ftan(int32_t v);             // the angle whose tangent is v: -0x4000..0x4000
int32_t ftan2(int32_t dx, int32_t dy);  // direction of (dx, dy) with dy down: 0..0xFFFF
int32_t fdist(int32_t a, int32_t b);    // max(|a|, |b|) + min(|a|, |b|) / 2
int32_t vell_mangle_int32(int32_t x);

// The library generator. The mixer steps it on the audio thread while the main thread does too:
// the words are atomic (each caller gets a value in range; no interleaving is promised).
extern std::atomic<uint32_t> m_high, m_low;
extern uint32_t m_high_backup, m_low_backup;

void vell_srand(int32_t seed);  // seeds without stepping
uint32_t vell_rand();           // one step; the new high word
uint32_t vell_random(uint32_t n);  // 0 for n = 0 (no step); else one step, high word mod n
void vell_random_save();
void vell_random_restore();
void vell_random_get_seeds(uint32_t* high, uint32_t* low);
void vell_random_set_seeds(uint32_t high, uint32_t low);
