// Division whose divisor may be zero on purpose: degenerate cameras and
// frustums (far equal to near, a zero field of view or aspect) keep the
// IEEE results (an infinity of the right sign, NaN for 0/0) without
// dividing by zero, which the sanitizer builds turn into an abort.
#pragma once

#include <cmath>
#include <limits>

namespace engine
{
namespace core
{

template <class T>
T divideIEEE(T dividend, T divisor)
{
	if (divisor != 0)
		return dividend / divisor;
	if (std::isnan(dividend) || dividend == 0)
		return std::numeric_limits<T>::quiet_NaN();
	const bool negative = std::signbit(dividend) != std::signbit(divisor);
	return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
}

} // namespace core
} // namespace engine
