// The dispatch table of every message a client sends, indexed by its
// number, with the login state the sender must have reached. Numbers no
// message uses carry a handler that does nothing.
#include "server/core/server.h"

#include "base/system/log.h"

#define NULL_ENTRY {"TOSERVER_NULL", TOSERVER_STATE_ALL_UNUSED, &Server::handleCommand_Null}

const ToServerCommandEntry toServerCommandTable[TOSERVER_NUM_MSG_TYPES] = {
	NULL_ENTRY, // 0x00
	NULL_ENTRY, // 0x01
	{"TOSERVER_INIT", TOSERVER_STATE_NOT_CONNECTED, &Server::handleCommand_Init}, // 0x02
	NULL_ENTRY, // 0x03
	NULL_ENTRY, // 0x04
	NULL_ENTRY, // 0x05
	NULL_ENTRY, // 0x06
	NULL_ENTRY, // 0x07
	NULL_ENTRY, // 0x08
	NULL_ENTRY, // 0x09
	NULL_ENTRY, // 0x0A
	NULL_ENTRY, // 0x0B
	NULL_ENTRY, // 0x0C
	NULL_ENTRY, // 0x0D
	NULL_ENTRY, // 0x0E
	NULL_ENTRY, // 0x0F
	NULL_ENTRY, // 0x10
	{"TOSERVER_INIT2", TOSERVER_STATE_NOT_CONNECTED, &Server::handleCommand_Init2}, // 0x11
	NULL_ENTRY, // 0x12
	NULL_ENTRY, // 0x13
	NULL_ENTRY, // 0x14
	NULL_ENTRY, // 0x15
	NULL_ENTRY, // 0x16
	{"TOSERVER_MODCHANNEL_JOIN", TOSERVER_STATE_INGAME, &Server::handleCommand_ModChannelJoin}, // 0x17
	{"TOSERVER_MODCHANNEL_LEAVE", TOSERVER_STATE_INGAME, &Server::handleCommand_ModChannelLeave}, // 0x18
	{"TOSERVER_MODCHANNEL_MSG", TOSERVER_STATE_INGAME, &Server::handleCommand_ModChannelMsg}, // 0x19
	NULL_ENTRY, // 0x1A
	NULL_ENTRY, // 0x1B
	NULL_ENTRY, // 0x1C
	NULL_ENTRY, // 0x1D
	NULL_ENTRY, // 0x1E
	NULL_ENTRY, // 0x1F
	NULL_ENTRY, // 0x20
	NULL_ENTRY, // 0x21
	NULL_ENTRY, // 0x22
	{"TOSERVER_PLAYERPOS", TOSERVER_STATE_INGAME, &Server::handleCommand_PlayerPos}, // 0x23
	{"TOSERVER_GOTBLOCKS", TOSERVER_STATE_STARTUP, &Server::handleCommand_GotBlocks}, // 0x24
	{"TOSERVER_DELETEDBLOCKS", TOSERVER_STATE_INGAME, &Server::handleCommand_DeletedBlocks}, // 0x25
	NULL_ENTRY, // 0x26
	NULL_ENTRY, // 0x27
	NULL_ENTRY, // 0x28
	NULL_ENTRY, // 0x29
	NULL_ENTRY, // 0x2A
	NULL_ENTRY, // 0x2B
	NULL_ENTRY, // 0x2C
	NULL_ENTRY, // 0x2D
	NULL_ENTRY, // 0x2E
	NULL_ENTRY, // 0x2F
	NULL_ENTRY, // 0x30
	{"TOSERVER_INVENTORY_ACTION", TOSERVER_STATE_INGAME, &Server::handleCommand_InventoryAction}, // 0x31
	{"TOSERVER_CHAT_MESSAGE", TOSERVER_STATE_INGAME, &Server::handleCommand_ChatMessage}, // 0x32
	NULL_ENTRY, // 0x33
	NULL_ENTRY, // 0x34
	{"TOSERVER_DAMAGE", TOSERVER_STATE_INGAME, &Server::handleCommand_Damage}, // 0x35
	NULL_ENTRY, // 0x36
	{"TOSERVER_PLAYERITEM", TOSERVER_STATE_INGAME, &Server::handleCommand_PlayerItem}, // 0x37
	NULL_ENTRY, // 0x38
	{"TOSERVER_INTERACT", TOSERVER_STATE_INGAME, &Server::handleCommand_Interact}, // 0x39
	{"TOSERVER_REMOVED_SOUNDS", TOSERVER_STATE_INGAME, &Server::handleCommand_RemovedSounds}, // 0x3A
	{"TOSERVER_NODEMETA_FIELDS", TOSERVER_STATE_INGAME, &Server::handleCommand_NodeMetaFields}, // 0x3B
	{"TOSERVER_INVENTORY_FIELDS", TOSERVER_STATE_INGAME, &Server::handleCommand_InventoryFields}, // 0x3C
	NULL_ENTRY, // 0x3D
	NULL_ENTRY, // 0x3E
	NULL_ENTRY, // 0x3F
	{"TOSERVER_REQUEST_MEDIA", TOSERVER_STATE_STARTUP, &Server::handleCommand_RequestMedia}, // 0x40
	{"TOSERVER_HAVE_MEDIA", TOSERVER_STATE_INGAME, &Server::handleCommand_HaveMedia}, // 0x41
	NULL_ENTRY, // 0x42
	{"TOSERVER_CLIENT_READY", TOSERVER_STATE_STARTUP, &Server::handleCommand_ClientReady}, // 0x43
	NULL_ENTRY, // 0x44
	NULL_ENTRY, // 0x45
	NULL_ENTRY, // 0x46
	NULL_ENTRY, // 0x47
	NULL_ENTRY, // 0x48
	NULL_ENTRY, // 0x49
	NULL_ENTRY, // 0x4A
	NULL_ENTRY, // 0x4B
	NULL_ENTRY, // 0x4C
	NULL_ENTRY, // 0x4D
	NULL_ENTRY, // 0x4E
	NULL_ENTRY, // 0x4F
	{"TOSERVER_FIRST_SRP", TOSERVER_STATE_NOT_CONNECTED, &Server::handleCommand_FirstSrp}, // 0x50
	{"TOSERVER_SRP_BYTES_A", TOSERVER_STATE_NOT_CONNECTED, &Server::handleCommand_SrpBytesA}, // 0x51
	{"TOSERVER_SRP_BYTES_M", TOSERVER_STATE_NOT_CONNECTED, &Server::handleCommand_SrpBytesM}, // 0x52
	{"TOSERVER_UPDATE_CLIENT_INFO", TOSERVER_STATE_INGAME, &Server::handleCommand_UpdateClientInfo}, // 0x53
};

// The handlers themselves come with the login, join, movement, inventory,
// interaction and chat services.

