// The map settings of one world: what the world's generator was when the
// world was first run (its name, seed, water level, chunk size, flags and
// noise parameters), kept in the world folder's "map_meta.txt" so that the
// world goes on generating the same terrain whatever the global
// configuration says later.
//
// Lookups go from the values of "map_meta.txt" (and those set with
// override) to the values set without override, then to the global
// settings. The game may change map settings until the generator
// parameters are made; from then on they are fixed.
#pragma once

#include <memory>
#include <string>

#include "base/settings/settings.h"

struct MapgenParams;
struct NoiseParams;

class MapSettingsManager
{
public:
	explicit MapSettingsManager(const std::string &map_meta_path);
	~MapSettingsManager();
	MapSettingsManager(const MapSettingsManager &) = delete;
	MapSettingsManager &operator=(const MapSettingsManager &) = delete;

	// False, with value unchanged, when no layer has the name as a value.
	bool getMapSetting(const std::string &name, std::string &value) const;
	bool getNoiseParams(const std::string &name, NoiseParams &np) const;

	// False once the generator parameters exist, or when the store refuses
	// the name or value. override_meta puts the value above what
	// "map_meta.txt" holds.
	bool setMapSetting(const std::string &name, const std::string &value,
			bool override_meta = false);
	bool setMapSettingNoiseParams(const std::string &name, const NoiseParams &np,
			bool override_meta = false);

	// False when the file is missing (silently) or has no end tag (with an
	// error line; what was read before the end stays).
	bool loadMapMeta();
	// Writes the generator parameters into the file; false, with a log
	// line, before they exist or when the file cannot be written.
	bool saveMapMeta();

	// Makes the world's generator parameters once and keeps them; null when
	// none could be made.
	MapgenParams *makeMapgenParams();
	// A fresh object owned by the caller, made from the current settings.
	MapgenParams *makeMapgenParamsCopy() const;
	// Null until makeMapgenParams succeeded.
	MapgenParams *getMapgenParams() const { return m_mapgen_params.get(); }

	const std::string &getMapMetaPath() const { return m_map_meta_path; }

private:
	std::unique_ptr<MapgenParams> m_mapgen_params;
	std::string m_map_meta_path;
	SettingsHierarchy m_hierarchy;
	// Values set without override.
	std::unique_ptr<Settings> m_defaults_layer;
	// "map_meta.txt" and the values set with override.
	std::unique_ptr<Settings> m_map_layer;
};
