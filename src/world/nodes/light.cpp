#include "world/nodes/light.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"

u8 light_LUT[16];

namespace
{

// Gamma is limited to 0.33..3; the brightness is raised to 1 / gamma.
float gamma_exponent(float gamma)
{
	if (!(gamma >= 0.33f))
		return 1.0f / 0.33f;
	return 1.0f / std::min(gamma, 3.0f);
}

// A brightness of 0..1 as 0..255 after gamma correction. A NaN (from a
// setting that is not a number) counts as dark rather than reaching an
// undefined float-to-integer conversion.
u8 to_byte(float brightness, float exponent)
{
	if (!(brightness > 0.0f))
		return 0;
	if (brightness >= 1.0f)
		return 255;
	const float v = std::pow(brightness, exponent) * 255.0f;
	if (!(v > 0.0f))
		return 0;
	return v >= 255.0f ? 255 : (u8)v;
}

float clamped_setting(const char *name, float max)
{
	const float v = g_settings->getFloat(name, 0.0f, max);
	return std::isnan(v) ? 0.0f : v;
}

} // namespace

void set_light_curve(float gamma)
{
	const float alpha = clamped_setting("lighting_alpha", 3.0f);
	const float beta = clamped_setting("lighting_beta", 3.0f);
	const float boost = clamped_setting("lighting_boost", 0.4f);
	const float center = clamped_setting("lighting_boost_center", 1.0f);
	const float spread = clamped_setting("lighting_boost_spread", 0.4f);

	// A cubic through (0, 0) and (1, 1) with slope alpha at 0 and beta at 1.
	const float a = alpha + beta - 2.0f;
	const float b = 3.0f - 2.0f * alpha - beta;
	const float c = alpha;
	const float exponent = gamma_exponent(gamma);

	light_LUT[0] = 0;
	light_LUT[15] = 255;
	for (int i = 1; i < 15; i++) {
		const float x = (float)i / 15.0f;
		const float d = (x - center) / spread;
		const float brightness = ((a * x + b) * x + c) * x +
				boost * std::exp(-0.5f * d * d);
		const u8 v = to_byte(brightness, exponent);
		const u8 previous = light_LUT[i - 1];
		if (v <= previous)
			light_LUT[i] = previous == 255 ? 255 : previous + 1;
		else
			light_LUT[i] = v;
	}
}

void set_light_table(const u8 values[16], float gamma)
{
	const float exponent = gamma_exponent(gamma);
	for (int i = 0; i < 16; i++) {
		const float v = std::pow(values[i] / 255.0f, exponent) * 255.0f;
		light_LUT[i] = v >= 255.0f ? 255 : (v > 0.0f ? (u8)v : 0);
	}
}

float decode_light_f(float x)
{
	if (!(x >= 0.0f))
		x = 0.0f;
	x *= 15.0f;
	if (x >= 15.0f)
		return light_LUT[15] / 255.0f;
	const int i = (int)x;
	const float f = x - (float)i;
	if (i > 14)
		return light_LUT[15] / 255.0f;
	return (light_LUT[i + 1] * f + (1.0f - f) * light_LUT[i]) / 255.0f;
}
