// The numbers of the messages a client sends to a server, and the records
// both sides read from them. Numbers not named here are never sent.
#pragma once

#include "base/system/types.h"

enum ToServerCommand : u16
{
	TOSERVER_INIT = 0x02,
	TOSERVER_INIT2 = 0x11,
	TOSERVER_MODCHANNEL_JOIN = 0x17,
	TOSERVER_MODCHANNEL_LEAVE = 0x18,
	TOSERVER_MODCHANNEL_MSG = 0x19,
	TOSERVER_PLAYERPOS = 0x23,
	TOSERVER_GOTBLOCKS = 0x24,
	TOSERVER_DELETEDBLOCKS = 0x25,
	TOSERVER_INVENTORY_ACTION = 0x31,
	TOSERVER_CHAT_MESSAGE = 0x32,
	TOSERVER_DAMAGE = 0x35,
	TOSERVER_PLAYERITEM = 0x37,
	TOSERVER_RESPAWN_LEGACY = 0x38,
	TOSERVER_INTERACT = 0x39,
	TOSERVER_REMOVED_SOUNDS = 0x3a,
	TOSERVER_NODEMETA_FIELDS = 0x3b,
	TOSERVER_INVENTORY_FIELDS = 0x3c,
	TOSERVER_REQUEST_MEDIA = 0x40,
	TOSERVER_HAVE_MEDIA = 0x41,
	TOSERVER_CLIENT_READY = 0x43,
	TOSERVER_FIRST_SRP = 0x50,
	TOSERVER_SRP_BYTES_A = 0x51,
	TOSERVER_SRP_BYTES_M = 0x52,
	TOSERVER_UPDATE_CLIENT_INFO = 0x53,
	TOSERVER_NUM_COMMANDS = 0x54,
};

// What a client does with the thing it points at (TOSERVER_INTERACT).
enum InteractAction : u8
{
	INTERACT_START_DIGGING,
	INTERACT_STOP_DIGGING,
	INTERACT_DIGGING_COMPLETED,
	INTERACT_PLACE,
	INTERACT_USE,
	INTERACT_ACTIVATE
};

// The client's window as TOSERVER_UPDATE_CLIENT_INFO reports it.
struct ClientDynamicInfo
{
	u32 render_target_width = 0;
	u32 render_target_height = 0;
	f32 real_gui_scaling = 0.0f;
	f32 real_hud_scaling = 0.0f;
	f32 max_fs_width = 0.0f;
	f32 max_fs_height = 0.0f;
	bool touch_controls = false;
};
