#pragma once

// The middle and the extremes of a handful of samples.

#include <optional>
#include <vector>

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
    int count = 0;
};

// Empty for no samples; an even count takes the mean of the middle two.
std::optional<Spread> spreadOf(std::vector<double> values);
