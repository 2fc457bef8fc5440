// Adding weights to a profile: weights[t] is added to entries[t] for t = 0 .. n - 1, each
// weight a double added to the float entry, the sum rounded to float once.
#pragma once

#include <cstdint>

namespace inklayout {

using WeightAdder = void (*)(float* entries, const double* weights, int32_t n);

// One entry at a time in plain C++.
void AddWeightsPortable(float* entries, const double* weights, int32_t n);

// Sixteen entries a step with AVX-512, or null where this build or this processor has no such
// path. Gives the same sums as AddWeightsPortable, bit for bit.
WeightAdder WideWeightAdder();

// The fastest adder this processor runs, chosen once.
WeightAdder ChosenWeightAdder();

}  // namespace inklayout
