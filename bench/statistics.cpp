/*
 * Sorts its own copy of the samples and reads off the ends and the middle, so 4, 1, 3, 2 gives 1,
 * 4 and median 2.5.
 */
#include "statistics.h"

#include <algorithm>

std::optional<Spread> spreadOf(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    Spread spread;
    spread.median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    spread.min = values.front();
    spread.max = values.back();
    spread.count = static_cast<int>(values.size());
    return spread;
}
