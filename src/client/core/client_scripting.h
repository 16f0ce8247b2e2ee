// The Lua state of the client-side mods: a client-kind state whose scripts
// come from the client's in-memory mod files, never from the disk. It
// carries the small part of the client mod API that the layers below
// provide; the Lua objects of the local player, camera and minimap come
// from the drawing side through ClientLuaObjects.
#pragma once

#include "net/protocol/modchannels.h"
#include "script/lua/script_api_base.h"

class Camera;
class Client;
class LocalPlayer;
class Minimap;

// Makes the Lua objects that client-side mods reach the player's view
// through; the side that owns the camera and minimap implements it.
class ClientLuaObjects
{
public:
	virtual ~ClientLuaObjects() = default;
	virtual void createLocalPlayer(lua_State *L, LocalPlayer *player) = 0;
	virtual void createCamera(lua_State *L, Camera *camera) = 0;
	virtual void createMinimap(lua_State *L, Minimap *minimap) = 0;
};

class ClientScripting : public ScriptApiBase
{
public:
	explicit ClientScripting(Client *client);

	// The built-in client layer, already in the client's mod files under
	// "*builtin*", then the check of what it registered.
	void loadBuiltin();

	// The callback lists core.registered_on_mods_loaded and
	// core.registered_on_shutdown.
	void on_mods_loaded();
	void on_shutdown();
	// core.registered_on_sending_chat_message: true when a mod consumed
	// the line.
	bool on_sending_message(const std::string &message);
	// core.registered_on_receiving_chat_message: true when a mod consumed
	// the line.
	bool on_receiving_message(const std::string &message);
	// The server set the player's hit points; mods may only watch.
	bool on_hp_modification(int hp);
	// core.registered_on_modchannel_message and _signal, for channels
	// the client joined.
	void on_modchannel_message(const std::string &channel, const std::string &sender,
			const std::string &message);
	void on_modchannel_signal(const std::string &channel, ModChannelSignal signal);
};
