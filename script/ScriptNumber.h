// Numbers that scripts hand to the program become integers only when finite and in range: a
// cast of NaN, infinity or a huge double is undefined, and a large value overflows the sums
// made of it later.
#pragma once

#include <cmath>
#include <optional>

// The number truncated toward zero, or none when it is not finite or lies outside low..high.
inline std::optional<int> ScriptNumberToInt(double value, int low, int high)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    if (whole < low || whole > high)
        return std::nullopt;
    return static_cast<int>(whole);
}
