// What the game's Lua hears about players: joining, leaving, dying,
// damage, cheats and form fields, each through its callback list in `core`
// and core.run_callbacks (the HP change through its one function); and the
// player inventory callbacks, as inventory actions ask them: the allow
// callbacks answer how many of the offered items may go, the on-callbacks
// hear what happened.
//
// The operations are virtual so that tests can stand in for the game.
#pragma once

#include <map>
#include <string>

#include "base/system/types.h"
#include "script/lua/script_api_base.h"

struct ItemStack;
struct MoveAction;
struct PlayerHPChangeReason;
struct ToolCapabilities;
class ServerActiveObject;

class ScriptApiPlayer : virtual public ScriptApiBase
{
public:
	virtual void on_newplayer(ServerActiveObject *player);
	virtual void on_dieplayer(ServerActiveObject *player, const PlayerHPChangeReason &reason);
	// The truth of what the callbacks return: true keeps the punch from
	// doing its normal damage.
	virtual bool on_punchplayer(ServerActiveObject *player, ServerActiveObject *hitter,
			float time_from_last_punch, const ToolCapabilities &toolcap, v3f dir,
			s32 damage);
	virtual void on_rightclickplayer(ServerActiveObject *player, ServerActiveObject *clicker);
	// The change the game wants instead of hp_change; 0 when its function
	// gives back no number.
	virtual s32 on_player_hpchange(ServerActiveObject *player, s32 hp_change,
			const PlayerHPChangeReason &reason);
	// True when a callback placed the player itself.
	virtual bool on_respawnplayer(ServerActiveObject *player);
	// True, with the game's text in *reason, when the game refuses the
	// player before login; *reason is left alone otherwise.
	virtual bool on_prejoinplayer(const std::string &name, const std::string &ip,
			std::string *reason);
	virtual bool can_bypass_userlimit(const std::string &name, const std::string &ip);
	// last_login -1: the player never logged in before (Lua gets nil).
	virtual void on_joinplayer(ServerActiveObject *player, s64 last_login);
	virtual void on_leaveplayer(ServerActiveObject *player, bool timeout);
	virtual void on_cheat(ServerActiveObject *player, const std::string &cheat_type);
	// What the callbacks return is dropped.
	virtual void on_playerReceiveFields(ServerActiveObject *player,
			const std::string &formname, const std::map<std::string, std::string> &fields);
	virtual void on_authplayer(const std::string &name, const std::string &ip,
			bool is_success);

	// A number the callbacks return is the allowed count (-1: any number,
	// this end infinite); otherwise count, or the stack's count.
	virtual int player_inventory_AllowMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual int player_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual int player_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);

	virtual void player_inventory_OnMove(const MoveAction &ma, int count,
			ServerActiveObject *player);
	virtual void player_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);
	virtual void player_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,
			ServerActiveObject *player);

protected:
	ScriptApiPlayer() : ScriptApiBase(ScriptingType::Server) {}
};
