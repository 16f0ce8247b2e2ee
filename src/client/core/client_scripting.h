// The Lua state of the client-side mods: a client-kind state whose scripts
// come from the client's in-memory mod files, never from the disk, closed
// into the client sandbox before any API is added. It carries the client
// mod API of the layers below; the Lua objects of the local player, camera
// and minimap come from the drawing side through ClientLuaObjects.
//
// Every callback runs only after the client set its mods-loaded flag. A
// Lua error in any callback list becomes the client's fatal error ("Lua:
// ..."), and a callback whose answer stops something answers true then, so
// nothing half-handled goes on.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "net/protocol/modchannels.h"
#include "script/lua/script_api_security.h"
#include "base/system/types.h"

class Camera;
class Client;
class ClientEnvironment;
class Inventory;
struct ItemStack;
class LocalPlayer;
class Minimap;
struct ItemDefinition;
struct MapNode;
struct PointedThing;

// Makes the Lua objects that client-side mods reach the player's view
// through; the side that owns the camera and minimap implements it.
class ClientLuaObjects
{
public:
	virtual ~ClientLuaObjects() = default;
	virtual void createLocalPlayer(lua_State *L, LocalPlayer *player) = 0;
	virtual void createCamera(lua_State *L, Camera *camera) = 0;
	virtual void createMinimap(lua_State *L, Minimap *minimap) = 0;
	// The next id for a spawner of client-side mods, taken from the
	// particle manager; nothing while the game has none.
	virtual std::optional<u64> takeLocalSpawnerId() { return std::nullopt; }
};

// The form-input callback that the client-side mods' state and the pause
// menu's state share.
class ScriptApiClientCommon : virtual public ScriptApiBase
{
public:
	// core.registered_on_formspec_input: true when a mod handled the form.
	// Values go to Lua whole (zero bytes included); names are cut at their
	// first zero byte.
	bool on_formspec_input(const std::string &formname,
			const std::unordered_map<std::string, std::string> &fields);

protected:
	// The virtual base is built by the most derived environment; this
	// argument never takes effect.
	ScriptApiClientCommon() : ScriptApiBase(ScriptingType::Client) {}
	// Runs the list named `list` of core with the nargs values above it;
	// a LuaError becomes the client's fatal error and the answer is true.
	bool runClientCallbacks(const char *list, int nargs, RunCallbacksMode mode,
			const char *label);
	// Pushes core[name] (nil when core is not a table), under nothing.
	void pushCoreField(const char *name);
};

class ClientScripting : public ScriptApiSecurity, public ScriptApiClientCommon
{
public:
	explicit ClientScripting(Client *client);

	// The built-in client layer, already in the client's mod files under
	// "*builtin*", then the check of what it registered.
	void loadBuiltin();

	// The environment whose map the node and metadata lookups read.
	void setEnv(ClientEnvironment *env);

	void on_mods_loaded();
	void on_shutdown();
	// core.registered_on_sending_chat_message: true when a mod consumed
	// the line (it is then not sent).
	bool on_sending_message(const std::string &message);
	// core.registered_on_receiving_chat_message: true when a mod consumed
	// the line (it is then not shown).
	bool on_receiving_message(const std::string &message);
	// Mods only watch these two: their answers are not read.
	void on_damage_taken(int damage);
	void on_hp_modification(int hp);
	// core.registered_globalsteps, once per environment step.
	void environment_step(float dtime);
	// True: the game does not finish the dig / start digging the node.
	bool on_dignode(v3s16 p, MapNode node);
	bool on_punchnode(v3s16 p, MapNode node);
	// The answer is not used by the game.
	bool on_placenode(const PointedThing &pointed, const ItemDefinition &item);
	// True: the game does not send the use of the wielded item.
	bool on_item_use(const ItemStack &item, const PointedThing &pointed);
	// True: the player's inventory is not shown.
	bool on_inventory_open(Inventory *inventory);
	// core.registered_on_modchannel_message and _signal, for channels
	// the client joined.
	void on_modchannel_message(const std::string &channel, const std::string &sender,
			const std::string &message);
	void on_modchannel_signal(const std::string &channel, ModChannelSignal signal);

	// The Lua objects of the player's view, once they exist.
	void on_client_ready(ClientLuaObjects *objects, LocalPlayer *player);
	void on_camera_ready(ClientLuaObjects *objects, Camera *camera);
	void on_minimap_ready(ClientLuaObjects *objects, Minimap *minimap);

	// The classes and API modules of the state, into core at `top`.
	virtual void InitializeModApi(lua_State *L, int top);

protected:
	bool modNamesAreTrusted() override { return true; }
	// Client-side mods get no file through the path policy: they read
	// their own files from memory. Each attempt is logged.
	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;
};
