#pragma once

// Figures an end-to-end test measures on its way (bytes of a frame, time
// of a start-up), shown in its output and kept in the test's report.

// Prints a measured figure and records it as a test property.
void report(const char* key, long long value, const char* unit);
