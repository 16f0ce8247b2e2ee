#include "gui/menus/mod_api_menu_common.h"

#include <string>

#include "base/text/gettext.h"
#include "client/game/key_press.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/video/IVideoDriver.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"

namespace
{

std::string checkKeyText(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, index, &len);
	return std::string(s, len);
}

void pushCommonText(lua_State *L, const std::string &s)
{
	lua_pushlstring(L, s.data(), s.size());
}

engine::video::IVideoDriver *menuDriver(lua_State *L)
{
	engine::video::IVideoDriver *driver =
			RenderingEngine::exists() ? RenderingEngine::get_video_driver() : nullptr;
	if (!driver)
		luaL_error(L, "no video driver is running");
	return driver;
}

int l_gettext(lua_State *L)
{
	const std::string text = checkKeyText(L, 1);
	// The catalogue maps "" to its header; an empty text stays empty.
	if (text.empty() || text.find('\0') != std::string::npos) {
		pushCommonText(L, text);
		return 1;
	}
	lua_pushstring(L, gettext_lookup(text.c_str()));
	return 1;
}

int l_get_active_driver(lua_State *L)
{
	pushCommonText(L, RenderingEngine::getVideoDriverInfo(menuDriver(L)->getDriverType()).name);
	return 1;
}

int l_driver_supports_shadows(lua_State *L)
{
	engine::video::IVideoDriver *driver = menuDriver(L);
	bool supported = false;
	switch (driver->getDriverType()) {
	case engine::video::EDT_OGLES2:
		if (driver->getLimits().GLVersionMajor < 3)
			break;
		[[fallthrough]];
	case engine::video::EDT_OPENGL:
	case engine::video::EDT_OPENGL3:
		supported = driver->queryFeature(engine::video::EVDF_FLOAT_COLOR_BUFFERS);
		break;
	default:
		break;
	}
	lua_pushboolean(L, supported);
	return 1;
}

int l_engine_device_supports_touch(lua_State *L)
{
	engine::EngineDevice *device = RenderingEngine::exists() ? RenderingEngine::get_raw_device() : nullptr;
	if (!device)
		return luaL_error(L, "no engine device is running");
	lua_pushboolean(L, device->supportsTouchEvents());
	return 1;
}

int l_normalize_keycode(lua_State *L)
{
	pushCommonText(L, KeyPress(checkKeyText(L, 1)).sym());
	return 1;
}

int l_get_key_description(lua_State *L)
{
	pushCommonText(L, KeyPress(checkKeyText(L, 1)).name());
	return 1;
}

} // namespace

void ModApiMenuCommon::Initialize(lua_State *L, int top)
{
	ModApiBase::registerFunction(L, "gettext", l_gettext, top);
	ModApiBase::registerFunction(L, "get_active_driver", l_get_active_driver, top);
	ModApiBase::registerFunction(L, "driver_supports_shadows", l_driver_supports_shadows, top);
	ModApiBase::registerFunction(L, "engine_device_supports_touch", l_engine_device_supports_touch, top);
	ModApiBase::registerFunction(L, "normalize_keycode", l_normalize_keycode, top);
	ModApiBase::registerFunction(L, "get_key_description", l_get_key_description, top);
}

void ModApiMenuCommon::InitializeAsync(lua_State *L, int top)
{
	ModApiBase::registerFunction(L, "gettext", l_gettext, top);
}
