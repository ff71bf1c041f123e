/*
 * Turns one 64-bit seed into a repeatable stream of numbers. SplitMix64 fills the state, Next
 * advances it as xoshiro256**, and the other draws are built on Next, so each result depends on
 * how many draws came before it.
 */
#include "synth/Random.h"
#include "synth/StrictArithmetic.h"

#include <cmath>

#include "synth/PortableMath.h"

namespace tsq::synth {
namespace {

uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Random::Random(uint64_t seed) {
    // SplitMix64 advances the local seed on each pass, so the words differ and cannot all be zero,
    // a state xoshiro would never leave.
    for (uint64_t& s : state_) s = SplitMix64(seed);
}

uint64_t Random::Next() {
    const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    return result;
}

// The top 53 bits fill a double's significand exactly, giving [0, 1) without 1.
double Random::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

double Random::Uniform(double low, double high) { return low + (high - low) * Uniform(); }

int32_t Random::Integer(int32_t low, int32_t high) {
    // An empty or single-value range returns low without consuming a draw.
    if (high <= low) return low;
    const uint64_t range = static_cast<uint64_t>(int64_t{high} - low) + 1;
    // Reject the top partial block so that every value is equally likely.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    uint64_t x = Next();
    while (x >= limit) x = Next();
    return static_cast<int32_t>(low + static_cast<int64_t>(x % range));
}

bool Random::Chance(double p) { return Uniform() < p; }

// Marsaglia's polar method: each accepted point yields two normals, and the second is kept for the
// next call, which then draws nothing.
double Random::Normal() {
    if (hasSpareNormal_) {
        hasSpareNormal_ = false;
        return spareNormal_;
    }
    double u = 0.0, v = 0.0, s = 0.0;
    do {
        u = Uniform(-1.0, 1.0);
        v = Uniform(-1.0, 1.0);
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * PortableLog(s) / s);
    spareNormal_ = v * factor;
    hasSpareNormal_ = true;
    return u * factor;
}

uint64_t Random::Derive(uint64_t seed, uint64_t index) {
    // Hashing the index before mixing in the seed keeps neighbouring indices from giving related
    // streams.
    uint64_t x = seed ^ SplitMix64(index);
    return SplitMix64(x);
}

}  // namespace tsq::synth
