// The generators' own keys in the map settings, read and written from one
// ordered table per generator:
//
//   const ParamKey<MapgenFlatParams> keys[] = {
//       {"mgflat_ground_level", &MapgenFlatParams::ground_level}, ...};
//   read_param_keys(*this, settings, keys);   // absent keys keep values
//   write_param_keys(*this, settings, keys);  // every key, table order
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "base/settings/noise_params.h"
#include "base/settings/settings.h"
#include "base/system/types.h"
#include "base/text/string.h"

// The C conversions: the leading number of the text, 0 without one, then
// clamped to the field's range.
s16 read_param_s16(const std::string &text);
u16 read_param_u16(const std::string &text);
// "offset, scale, (x, y, z), seed, octaves, persistence[, lacunarity]".
bool is_noise_line(const std::string &text);
// The group form, else the one-line form; a malformed one-line value
// leaves np as it was.
void read_noise_param(const Settings *settings, const char *key, NoiseParams &np);

template <class P>
struct ParamKey
{
	const char *key;
	// v3f fields change only for a valid vector text.
	std::variant<s16 P::*, u16 P::*, float P::*, NoiseParams P::*, v3f P::*> field;
};

template <class P, size_t N>
void read_param_keys(P &params, const Settings *settings, const ParamKey<P> (&keys)[N])
{
	std::string text;
	for (const ParamKey<P> &k : keys) {
		if (auto *f = std::get_if<NoiseParams P::*>(&k.field)) {
			read_noise_param(settings, k.key, params.**f);
			continue;
		}
		if (!settings->getNoEx(k.key, text))
			continue;
		if (auto *f = std::get_if<s16 P::*>(&k.field))
			params.**f = read_param_s16(text);
		else if (auto *f = std::get_if<u16 P::*>(&k.field))
			params.**f = read_param_u16(text);
		else if (auto *f = std::get_if<float P::*>(&k.field))
			params.**f = (float)std::atof(text.c_str());
		else if (auto *f = std::get_if<v3f P::*>(&k.field)) {
			if (std::optional<v3f> v = str_to_v3f(text))
				params.**f = *v;
		}
	}
}

template <class P, size_t N>
void write_param_keys(const P &params, Settings *settings, const ParamKey<P> (&keys)[N])
{
	for (const ParamKey<P> &k : keys) {
		if (auto *f = std::get_if<s16 P::*>(&k.field))
			settings->setS16(k.key, params.**f);
		else if (auto *f = std::get_if<u16 P::*>(&k.field))
			settings->setU16(k.key, params.**f);
		else if (auto *f = std::get_if<float P::*>(&k.field))
			settings->setFloat(k.key, params.**f);
		else if (auto *f = std::get_if<NoiseParams P::*>(&k.field))
			settings->setNoiseParams(k.key, params.**f);
		else if (auto *f = std::get_if<v3f P::*>(&k.field))
			settings->setV3F(k.key, params.**f);
	}
}
