#pragma once
// Sine, cosine and logarithm built from the four basic operations alone. IEEE
// arithmetic fixes their results bit for bit, where the platform's maths
// library may differ in the last place; one such difference could move a
// pixel across a vane's edge or a value across a quantisation boundary, and a
// seed must give the same map on every machine.
namespace tsq::synth {

constexpr double Pi = 3.14159265358979323846;

// Accurate to a few units in the last place for |x| up to about 1e6; NaN
// beyond 1e12 or for a non-finite x.
double PortableSin(double x);
double PortableCos(double x);

// Natural logarithm of a positive finite x; NaN otherwise.
double PortableLog(double x);

// e^x for finite x, to a few units in the last place; 0 below -700 and
// infinity above 700, NaN for NaN.
double PortableExp(double x);

// x^y = e^(y log x) for a positive finite x; NaN otherwise.
double PortablePow(double x, double y);

}  // namespace tsq::synth
