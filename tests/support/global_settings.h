// The global settings as a running program has them, for one test: the
// built-in defaults with an empty user configuration (g_settings) above,
// both gone again when the object goes away.
//
//   vxtest::GlobalSettings settings;
//   g_settings->set("liquid_loop_max", "10");
#pragma once

#include "mapgen/defaultsettings.h"
#include "base/settings/settings.h"

namespace vxtest
{

class GlobalSettings
{
public:
	GlobalSettings()
	{
		set_default_settings();
		Settings::createLayer(SL_GLOBAL);
	}
	~GlobalSettings()
	{
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
	}
	GlobalSettings(const GlobalSettings &) = delete;
	GlobalSettings &operator=(const GlobalSettings &) = delete;
};

} // namespace vxtest
