#pragma once
#include <cstdint>

namespace tsq::synth {

// A seeded stream of draws that is the same on every machine: xoshiro256**
// seeded through splitmix64, with its own uniform and normal transforms (the
// standard library's distributions differ from one implementation to the
// next).
class Random {
public:
    explicit Random(uint64_t seed);

    // Uniform in [0, 1), 53 random bits.
    double Uniform();
    // Uniform in [low, high).
    double Uniform(double low, double high);
    // Uniform over the whole numbers low..high, both included; low when high < low.
    int32_t Integer(int32_t low, int32_t high);
    // True with probability p.
    bool Chance(double p);
    // Standard normal (Marsaglia's polar method).
    double Normal();

    // A well-mixed seed for the index-th member of a family of streams.
    static uint64_t Derive(uint64_t seed, uint64_t index);

private:
    uint64_t Next();

    uint64_t state_[4];
    double spareNormal_ = 0.0;
    bool hasSpareNormal_ = false;
};

}  // namespace tsq::synth
