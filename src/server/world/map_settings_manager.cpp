#include "server/world/map_settings_manager.h"

#include <fstream>

#include "base/settings/noise_params.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "mapgen/mapgen.h"

namespace
{

// Slots of the manager's own hierarchy; slot 0 is the global settings.
constexpr int DEFAULTS_LAYER = 1;
constexpr int MAP_LAYER = 2;

const char *const MAP_META_END_TAG = "[end_of_params]";

} // namespace

MapSettingsManager::MapSettingsManager(const std::string &map_meta_path) :
	m_map_meta_path(map_meta_path),
	m_hierarchy(g_settings),
	m_defaults_layer(std::make_unique<Settings>("", &m_hierarchy, DEFAULTS_LAYER)),
	m_map_layer(std::make_unique<Settings>(MAP_META_END_TAG, &m_hierarchy, MAP_LAYER))
{}

MapSettingsManager::~MapSettingsManager() = default;

bool MapSettingsManager::getMapSetting(const std::string &name, std::string &value) const
{
	return m_map_layer->getNoEx(name, value);
}

bool MapSettingsManager::getNoiseParams(const std::string &name, NoiseParams &np) const
{
	// A group anywhere beats a one-line value of a lower layer.
	for (int layer = MAP_LAYER; layer >= 0; layer--) {
		const Settings *settings = m_hierarchy.getLayer(layer);
		if (!settings)
			continue;
		if (settings->getNoiseParamsFromGroup(name, np) ||
				settings->getNoiseParamsFromValue(name, np))
			return true;
	}
	return false;
}

bool MapSettingsManager::setMapSetting(const std::string &name, const std::string &value,
		bool override_meta)
{
	if (m_mapgen_params)
		return false;
	Settings *layer = override_meta ? m_map_layer.get() : m_defaults_layer.get();
	return layer->set(name, value);
}

bool MapSettingsManager::setMapSettingNoiseParams(const std::string &name,
		const NoiseParams &np, bool override_meta)
{
	if (m_mapgen_params)
		return false;
	Settings *layer = override_meta ? m_map_layer.get() : m_defaults_layer.get();
	return layer->setNoiseParams(name, np);
}

bool MapSettingsManager::loadMapMeta()
{
	std::ifstream is(m_map_meta_path, std::ios_base::binary);
	if (!is.good())
		return false;

	if (!m_map_layer->parseConfigLines(is, m_map_meta_path)) {
		errorstream << "loadMapMeta: Format error. '[end_of_params]' missing?" << std::endl;
		return false;
	}
	return true;
}

bool MapSettingsManager::saveMapMeta()
{
	if (!m_mapgen_params) {
		infostream << "saveMapMeta: mapgen_params not present! "
				<< "Server startup was probably interrupted." << std::endl;
		return false;
	}

	if (!fs::CreateAllDirs(fs::RemoveLastPathComponent(m_map_meta_path))) {
		errorstream << "saveMapMeta: could not create dirs to " << m_map_meta_path
				<< std::endl;
		return false;
	}

	m_mapgen_params->MapgenParams::writeParams(m_map_layer.get());
	m_mapgen_params->writeParams(m_map_layer.get());

	if (!m_map_layer->updateConfigFile(m_map_meta_path.c_str())) {
		errorstream << "saveMapMeta: could not write " << m_map_meta_path << std::endl;
		return false;
	}
	return true;
}

MapgenParams *MapSettingsManager::makeMapgenParams()
{
	if (!m_mapgen_params)
		m_mapgen_params.reset(makeMapgenParamsCopy());
	return m_mapgen_params.get();
}

MapgenParams *MapSettingsManager::makeMapgenParamsCopy() const
{
	MapgenType type = MAPGEN_DEFAULT;
	std::string name;
	if (getMapSetting("mg_name", name)) {
		type = Mapgen::getMapgenType(name);
		if (type == MAPGEN_INVALID) {
			errorstream << "EmergeManager: mapgen '" << name
					<< "' not valid; falling back to "
					<< Mapgen::getMapgenName(MAPGEN_DEFAULT) << std::endl;
			type = MAPGEN_DEFAULT;
		}
	}

	MapgenParams *params = Mapgen::createMapgenParams(type);
	if (!params)
		return nullptr;

	params->mgtype = type;
	params->MapgenParams::readParams(m_map_layer.get());
	params->readParams(m_map_layer.get());
	return params;
}
