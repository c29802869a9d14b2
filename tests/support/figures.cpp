/*
 * Hands the value to gtest as text for the running test's report and flushes the printed line at
 * once.
 */
#include "support/figures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

void report(const char* key, long long value, const char* unit)
{
    testing::Test::RecordProperty(key, std::to_string(value));
    std::cout << "[ figure   ] " << key << ": " << value << ' ' << unit << std::endl;
}
