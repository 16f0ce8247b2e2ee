#include "app/world_map_meta.h"

#include "content/subgames.h"
#include "server/world/map_settings_manager.h"

bool write_new_map_meta(const std::string &map_meta_path, const std::string &fixed_map_seed)
{
	MapSettingsManager map_settings(map_meta_path);
	map_settings.setMapSetting("seed", fixed_map_seed);
	// Kept in the manager: saving writes the parameters it holds.
	if (!map_settings.makeMapgenParams())
		return false;
	return map_settings.saveMapMeta();
}

void install_new_map_meta_writer()
{
	setNewMapMetaWriter(&write_new_map_meta);
}
