#pragma once
// The output's frame rate as the user gives it (--rate): 25, 30000/1001 or 29.97.

#include <string>

namespace orvalis::app {

struct OutputRate {
    int numerator = 0, denominator = 0;  // 0/0: camera 0's rate
    bool chosen() const { return numerator > 0; }
    double fps() const { return chosen() ? static_cast<double>(numerator) / denominator : 0; }
};

// Throws UsageError unless text is a rate from 1 to 240 fps. The decimal forms of the NTSC
// rates (23.976, 29.97, 59.94, ...) mean their exact N*1000/1001; other decimals count in 1/1000.
OutputRate parseOutputRate(const std::string &text);

}  // namespace orvalis::app
