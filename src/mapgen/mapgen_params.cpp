// The registry of generator kinds and the keys every kind shares in the map
// settings.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <regex>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "mapgen/biome.h"
#include "mapgen/mapgen.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/mapgen_carpathian.h"
#include "mapgen/mapgen_flat.h"
#include "mapgen/mapgen_fractal.h"
#include "mapgen/mapgen_v5.h"
#include "mapgen/mapgen_v6.h"
#include "mapgen/mapgen_v7.h"
#include "mapgen/mapgen_valleys.h"

namespace
{

// Registry order is MapgenType order.
const char *const mapgen_names[MAPGEN_INVALID] = {
	"v7",
	"valleys",
	"carpathian",
	"v5",
	"flat",
	"fractal",
	"singlenode",
	"v6",
};

constexpr s16 CHUNKSIZE_MIN = 1;
constexpr s16 CHUNKSIZE_MAX = 999;

// The leading number of the text, clamped to the s16 range.
s16 read_clamped_s16(const std::string &text)
{
	return (s16)std::clamp<s32>(leading_s32(text), std::numeric_limits<s16>::min(),
			std::numeric_limits<s16>::max());
}

bool is_all_digits(const std::string &text)
{
	return !text.empty() &&
			std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

MapgenType Mapgen::getMapgenType(const std::string &name)
{
	for (int i = 0; i < MAPGEN_INVALID; i++) {
		if (name == mapgen_names[i])
			return (MapgenType)i;
	}
	return MAPGEN_INVALID;
}

const char *Mapgen::getMapgenName(MapgenType type)
{
	if (type < 0 || type >= MAPGEN_INVALID)
		return "invalid";
	return mapgen_names[type];
}

MapgenParams *Mapgen::newMapgenParams(MapgenType type)
{
	switch (type) {
	case MAPGEN_SINGLENODE:
		return new MapgenSinglenodeParams();
	case MAPGEN_V7:
		return new MapgenV7Params();
	case MAPGEN_V5:
		return new MapgenV5Params();
	case MAPGEN_FLAT:
		return new MapgenFlatParams();
	case MAPGEN_FRACTAL:
		return new MapgenFractalParams();
	case MAPGEN_CARPATHIAN:
		return new MapgenCarpathianParams();
	case MAPGEN_VALLEYS:
		return new MapgenValleysParams();
	case MAPGEN_V6:
		return new MapgenV6Params();
	default:
		return nullptr;
	}
}

MapgenParams *Mapgen::createMapgenParams(MapgenType type)
{
	return newMapgenParams(type);
}

MapgenParams::~MapgenParams() = default;

void MapgenParams::readParams(const Settings *settings)
{
	std::string text;

	if (settings->getNoEx("seed", text)) {
		if (text.empty())
			myrand_bytes(&seed, sizeof(seed));
		else
			seed = read_seed(text.c_str());
	}

	if (settings->getNoEx("mg_name", text)) {
		mgtype = Mapgen::getMapgenType(text);
		if (mgtype == MAPGEN_INVALID)
			mgtype = MAPGEN_DEFAULT;
	}

	if (settings->getNoEx("water_level", text))
		water_level = read_clamped_s16(text);
	if (settings->getNoEx("mapgen_limit", text))
		mapgen_limit = read_clamped_s16(text);

	if (settings->exists("mg_flags"))
		flags = settings->getFlagStr("mg_flags", flagdesc_mapgen, nullptr);

	text.clear();
	settings->getNoEx("chunksize", text);
	// Chunks of no block would leave nothing to generate (and divide by
	// zero in the chunk arithmetic).
	bool raised = false;
	if (is_all_digits(text)) {
		// Long runs of digits saturate rather than wrap.
		const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
		raised = v < (unsigned long long)CHUNKSIZE_MIN;
		const s16 c = (s16)std::min<unsigned long long>(
				std::max<unsigned long long>(v, CHUNKSIZE_MIN), CHUNKSIZE_MAX);
		chunksize = v3s16(c, c, c);
	} else if (std::optional<v3f> v = str_to_v3f(text)) {
		auto axis = [&raised](f32 f) {
			// NaN compares false both ways and ends at the minimum.
			if (!(f >= CHUNKSIZE_MIN)) {
				raised = true;
				return CHUNKSIZE_MIN;
			}
			return (s16)std::min<f32>(f, CHUNKSIZE_MAX);
		};
		chunksize = v3s16(axis(v->X), axis(v->Y), axis(v->Z));
	} else if (!text.empty()) {
		errorstream << "MapgenParams: invalid chunksize \"" << text << "\"" << std::endl;
	}

	if (raised) {
		errorstream << "MapgenParams: chunksize \"" << text << "\" is below 1, using "
				<< chunksize << std::endl;
	}

	if ((s32)chunksize.X * chunksize.Y * chunksize.Z > MAPGEN_CHUNK_VOLUME_MAX) {
		errorstream << "MapgenParams: chunksize " << chunksize
				<< " is too big (volume > " << MAPGEN_CHUNK_VOLUME_MAX
				<< "), falling back to the default." << std::endl;
		chunksize = v3s16(5, 5, 5);
	}

	auto biome_params = std::make_unique<BiomeParamsOriginal>();
	biome_params->readParams(settings);
	biome_params->seed = (s32)(u32)seed;
	bparams = std::move(biome_params);
}

s32 MapgenParams::getSpawnRangeMax() const
{
	const auto [edge_min, edge_max] = get_mapgen_edges(mapgen_limit, chunksize);
	return std::min({(s32)edge_max.X, (s32)edge_max.Z,
			-std::max((s32)edge_min.X, (s32)edge_min.Z)});
}

void MapgenParams::writeParams(Settings *settings) const
{
	settings->set("mg_name", Mapgen::getMapgenName(mgtype));
	settings->setU64("seed", seed);
	settings->setS16("water_level", water_level);
	settings->setS16("mapgen_limit", mapgen_limit);
	settings->setFlagStr("mg_flags", flags, flagdesc_mapgen);
	if (chunksize.X == chunksize.Y && chunksize.Y == chunksize.Z)
		settings->setS16("chunksize", chunksize.X);
	else
		settings->setV3F("chunksize", v3f(chunksize.X, chunksize.Y, chunksize.Z));
	if (bparams)
		bparams->writeParams(settings);
}

s16 read_param_s16(const std::string &text)
{
	return (s16)std::clamp<long>(std::atol(text.c_str()), -32768, 32767);
}

u16 read_param_u16(const std::string &text)
{
	return (u16)std::clamp<long>(std::atol(text.c_str()), 0, 65535);
}

bool is_noise_line(const std::string &text)
{
	static const std::regex line(
			R"(\s*([-+.0-9eE]+)\s*,\s*([-+.0-9eE]+)\s*,\s*\(\s*([-+.0-9eE]+)\s*,)"
			R"(\s*([-+.0-9eE]+)\s*,\s*([-+.0-9eE]+)\s*\)\s*,\s*[-+]?[0-9]+\s*,)"
			R"(\s*[0-9]+\s*,\s*([-+.0-9eE]+)\s*(,\s*([-+.0-9eE]+)\s*)?)");
	return std::regex_match(text, line);
}

void read_noise_param(const Settings *settings, const char *key, NoiseParams &np)
{
	std::string text;
	if (settings->getNoEx(key, text) && !is_noise_line(text))
		return;
	NoiseParams read = np;
	if (settings->getNoiseParams(key, read))
		np = read;
}

void check_cave_counts(const char *generator, u16 min, u16 max, const char *min_key,
		const char *max_key)
{
	if (min > max || max - min > 6553) {
		throw BaseException(std::string(generator) + ": \"" + min_key + "\" (" +
				std::to_string(min) + ") and \"" + max_key + "\" (" + std::to_string(max) +
				") must give a minimum not above the maximum, at most 6553 apart");
	}
}
