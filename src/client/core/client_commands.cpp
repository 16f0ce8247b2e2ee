// The tables of the messages the client receives and sends, by number.
#include "client/core/client_commands.h"

#include "client/core/client.h"

namespace
{

// One plain function per handler, so a table entry is one indirect call.
template <void (Client::*H)(NetworkPacket *)>
void call(Client &client, NetworkPacket *pkt)
{
	(client.*H)(pkt);
}

} // namespace

#define NULL_ENTRY {"TOCLIENT_NULL", TOCLIENT_REQ_UNUSED, &call<&Client::handleCommand_Null>}

const ToClientCommandEntry toClientCommandTable[TOCLIENT_NUM_COMMANDS] = {
	NULL_ENTRY, // 0x00
	NULL_ENTRY, // 0x01
	{"TOCLIENT_HELLO", TOCLIENT_REQ_NONE, &call<&Client::handleCommand_Hello>}, // 0x02
	{"TOCLIENT_AUTH_ACCEPT", TOCLIENT_REQ_NONE, &call<&Client::handleCommand_AuthAccept>}, // 0x03
	{"TOCLIENT_ACCEPT_SUDO_MODE", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_AcceptSudoMode>}, // 0x04
	{"TOCLIENT_DENY_SUDO_MODE", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_DenySudoMode>}, // 0x05
	NULL_ENTRY, // 0x06
	NULL_ENTRY, // 0x07
	NULL_ENTRY, // 0x08
	NULL_ENTRY, // 0x09
	{"TOCLIENT_ACCESS_DENIED", TOCLIENT_REQ_NONE, &call<&Client::handleCommand_AccessDenied>}, // 0x0A
	NULL_ENTRY, // 0x0B
	NULL_ENTRY, // 0x0C
	NULL_ENTRY, // 0x0D
	NULL_ENTRY, // 0x0E
	NULL_ENTRY, // 0x0F
	NULL_ENTRY, // 0x10
	NULL_ENTRY, // 0x11
	NULL_ENTRY, // 0x12
	NULL_ENTRY, // 0x13
	NULL_ENTRY, // 0x14
	NULL_ENTRY, // 0x15
	NULL_ENTRY, // 0x16
	NULL_ENTRY, // 0x17
	NULL_ENTRY, // 0x18
	NULL_ENTRY, // 0x19
	NULL_ENTRY, // 0x1A
	NULL_ENTRY, // 0x1B
	NULL_ENTRY, // 0x1C
	NULL_ENTRY, // 0x1D
	NULL_ENTRY, // 0x1E
	NULL_ENTRY, // 0x1F
	{"TOCLIENT_BLOCKDATA", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_BlockData>}, // 0x20
	{"TOCLIENT_ADDNODE", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_AddNode>}, // 0x21
	{"TOCLIENT_REMOVENODE", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_RemoveNode>}, // 0x22
	NULL_ENTRY, // 0x23
	NULL_ENTRY, // 0x24
	NULL_ENTRY, // 0x25
	NULL_ENTRY, // 0x26
	{"TOCLIENT_INVENTORY", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_Inventory>}, // 0x27
	NULL_ENTRY, // 0x28
	{"TOCLIENT_TIME_OF_DAY", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_TimeOfDay>}, // 0x29
	{"TOCLIENT_CSM_RESTRICTION_FLAGS", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_CSMRestrictionFlags>}, // 0x2A
	{"TOCLIENT_PLAYER_SPEED", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_PlayerSpeed>}, // 0x2B
	{"TOCLIENT_MEDIA_PUSH", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_MediaPush>}, // 0x2C
	NULL_ENTRY, // 0x2D
	NULL_ENTRY, // 0x2E
	{"TOCLIENT_CHAT_MESSAGE", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_ChatMessage>}, // 0x2F
	NULL_ENTRY, // 0x30
	{"TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_ActiveObjectRemoveAdd>}, // 0x31
	{"TOCLIENT_ACTIVE_OBJECT_MESSAGES", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_ActiveObjectMessages>}, // 0x32
	{"TOCLIENT_HP", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HP>}, // 0x33
	{"TOCLIENT_MOVE_PLAYER", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_MovePlayer>}, // 0x34
	{"TOCLIENT_ACCESS_DENIED_LEGACY", TOCLIENT_REQ_NONE, &call<&Client::handleCommand_AccessDenied>}, // 0x35
	{"TOCLIENT_FOV", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_Fov>}, // 0x36
	{"TOCLIENT_DEATHSCREEN_LEGACY", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_DeathScreenLegacy>}, // 0x37
	{"TOCLIENT_MEDIA", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_Media>}, // 0x38
	NULL_ENTRY, // 0x39
	{"TOCLIENT_NODEDEF", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_NodeDef>}, // 0x3A
	NULL_ENTRY, // 0x3B
	{"TOCLIENT_ANNOUNCE_MEDIA", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_AnnounceMedia>}, // 0x3C
	{"TOCLIENT_ITEMDEF", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_ItemDef>}, // 0x3D
	NULL_ENTRY, // 0x3E
	{"TOCLIENT_PLAY_SOUND", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_PlaySound>}, // 0x3F
	{"TOCLIENT_STOP_SOUND", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_StopSound>}, // 0x40
	{"TOCLIENT_PRIVILEGES", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_Privileges>}, // 0x41
	{"TOCLIENT_INVENTORY_FORMSPEC", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_InventoryFormSpec>}, // 0x42
	{"TOCLIENT_DETACHED_INVENTORY", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_DetachedInventory>}, // 0x43
	{"TOCLIENT_SHOW_FORMSPEC", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_ShowFormSpec>}, // 0x44
	{"TOCLIENT_MOVEMENT", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_Movement>}, // 0x45
	{"TOCLIENT_SPAWN_PARTICLE", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_SpawnParticle>}, // 0x46
	{"TOCLIENT_ADD_PARTICLESPAWNER", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_AddParticleSpawner>}, // 0x47
	{"TOCLIENT_CAMERA", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_Camera>}, // 0x48
	{"TOCLIENT_HUDADD", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudAdd>}, // 0x49
	{"TOCLIENT_HUDRM", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudRemove>}, // 0x4A
	{"TOCLIENT_HUDCHANGE", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudChange>}, // 0x4B
	{"TOCLIENT_HUD_SET_FLAGS", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudSetFlags>}, // 0x4C
	{"TOCLIENT_HUD_SET_PARAM", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudSetParam>}, // 0x4D
	{"TOCLIENT_BREATH", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_Breath>}, // 0x4E
	{"TOCLIENT_SET_SKY", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudSetSky>}, // 0x4F
	{"TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_OverrideDayNightRatio>}, // 0x50
	{"TOCLIENT_LOCAL_PLAYER_ANIMATIONS", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_LocalPlayerAnimations>}, // 0x51
	{"TOCLIENT_EYE_OFFSET", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_EyeOffset>}, // 0x52
	{"TOCLIENT_DELETE_PARTICLESPAWNER", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_DeleteParticleSpawner>}, // 0x53
	{"TOCLIENT_CLOUD_PARAMS", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_CloudParams>}, // 0x54
	{"TOCLIENT_FADE_SOUND", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_FadeSound>}, // 0x55
	{"TOCLIENT_UPDATE_PLAYER_LIST", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_UpdatePlayerList>}, // 0x56
	{"TOCLIENT_MODCHANNEL_MSG", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_ModChannelMsg>}, // 0x57
	{"TOCLIENT_MODCHANNEL_SIGNAL", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_ModChannelSignal>}, // 0x58
	{"TOCLIENT_NODEMETA_CHANGED", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_NodemetaChanged>}, // 0x59
	{"TOCLIENT_SET_SUN", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudSetSun>}, // 0x5A
	{"TOCLIENT_SET_MOON", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudSetMoon>}, // 0x5B
	{"TOCLIENT_SET_STARS", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_HudSetStars>}, // 0x5C
	{"TOCLIENT_MOVE_PLAYER_REL", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_MovePlayerRel>}, // 0x5D
	NULL_ENTRY, // 0x5E
	NULL_ENTRY, // 0x5F
	{"TOCLIENT_SRP_BYTES_S_B", TOCLIENT_REQ_NONE, &call<&Client::handleCommand_SrpBytesSandB>}, // 0x60
	{"TOCLIENT_FORMSPEC_PREPEND", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_FormspecPrepend>}, // 0x61
	{"TOCLIENT_MINIMAP_MODES", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_MinimapModes>}, // 0x62
	{"TOCLIENT_SET_LIGHTING", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_SetLighting>}, // 0x63
	{"TOCLIENT_SPAWN_PARTICLE_BATCH", TOCLIENT_REQ_SERVER_VERSION, &call<&Client::handleCommand_SpawnParticleBatch>}, // 0x64
};

const ServerCommandFactory serverCommandFactoryTable[TOSERVER_NUM_COMMANDS_TABLE] = {
	{nullptr, 0, false}, // 0x00
	{nullptr, 0, false}, // 0x01
	{"TOSERVER_INIT", 1, false}, // 0x02
	{nullptr, 0, false}, // 0x03
	{nullptr, 0, false}, // 0x04
	{nullptr, 0, false}, // 0x05
	{nullptr, 0, false}, // 0x06
	{nullptr, 0, false}, // 0x07
	{nullptr, 0, false}, // 0x08
	{nullptr, 0, false}, // 0x09
	{nullptr, 0, false}, // 0x0A
	{nullptr, 0, false}, // 0x0B
	{nullptr, 0, false}, // 0x0C
	{nullptr, 0, false}, // 0x0D
	{nullptr, 0, false}, // 0x0E
	{nullptr, 0, false}, // 0x0F
	{nullptr, 0, false}, // 0x10
	{"TOSERVER_INIT2", 1, true}, // 0x11
	{nullptr, 0, false}, // 0x12
	{nullptr, 0, false}, // 0x13
	{nullptr, 0, false}, // 0x14
	{nullptr, 0, false}, // 0x15
	{nullptr, 0, false}, // 0x16
	{"TOSERVER_MODCHANNEL_JOIN", 0, true}, // 0x17
	{"TOSERVER_MODCHANNEL_LEAVE", 0, true}, // 0x18
	{"TOSERVER_MODCHANNEL_MSG", 0, true}, // 0x19
	{nullptr, 0, false}, // 0x1A
	{nullptr, 0, false}, // 0x1B
	{nullptr, 0, false}, // 0x1C
	{nullptr, 0, false}, // 0x1D
	{nullptr, 0, false}, // 0x1E
	{nullptr, 0, false}, // 0x1F
	{nullptr, 0, false}, // 0x20
	{nullptr, 0, false}, // 0x21
	{nullptr, 0, false}, // 0x22
	{"TOSERVER_PLAYERPOS", 0, false}, // 0x23
	{"TOSERVER_GOTBLOCKS", 2, true}, // 0x24
	{"TOSERVER_DELETEDBLOCKS", 2, true}, // 0x25
	{nullptr, 0, false}, // 0x26
	{nullptr, 0, false}, // 0x27
	{nullptr, 0, false}, // 0x28
	{nullptr, 0, false}, // 0x29
	{nullptr, 0, false}, // 0x2A
	{nullptr, 0, false}, // 0x2B
	{nullptr, 0, false}, // 0x2C
	{nullptr, 0, false}, // 0x2D
	{nullptr, 0, false}, // 0x2E
	{nullptr, 0, false}, // 0x2F
	{nullptr, 0, false}, // 0x30
	{"TOSERVER_INVENTORY_ACTION", 0, true}, // 0x31
	{"TOSERVER_CHAT_MESSAGE", 0, true}, // 0x32
	{nullptr, 0, false}, // 0x33
	{nullptr, 0, false}, // 0x34
	{"TOSERVER_DAMAGE", 0, true}, // 0x35
	{nullptr, 0, false}, // 0x36
	{"TOSERVER_PLAYERITEM", 0, true}, // 0x37
	{"TOSERVER_RESPAWN_LEGACY", 0, true}, // 0x38
	{"TOSERVER_INTERACT", 0, true}, // 0x39
	{"TOSERVER_REMOVED_SOUNDS", 2, true}, // 0x3A
	{"TOSERVER_NODEMETA_FIELDS", 0, true}, // 0x3B
	{"TOSERVER_INVENTORY_FIELDS", 0, true}, // 0x3C
	{nullptr, 0, false}, // 0x3D
	{nullptr, 0, false}, // 0x3E
	{nullptr, 0, false}, // 0x3F
	{"TOSERVER_REQUEST_MEDIA", 1, true}, // 0x40
	{"TOSERVER_HAVE_MEDIA", 2, true}, // 0x41
	{nullptr, 0, false}, // 0x42
	{"TOSERVER_CLIENT_READY", 1, true}, // 0x43
	{nullptr, 0, false}, // 0x44
	{nullptr, 0, false}, // 0x45
	{nullptr, 0, false}, // 0x46
	{nullptr, 0, false}, // 0x47
	{nullptr, 0, false}, // 0x48
	{nullptr, 0, false}, // 0x49
	{nullptr, 0, false}, // 0x4A
	{nullptr, 0, false}, // 0x4B
	{nullptr, 0, false}, // 0x4C
	{nullptr, 0, false}, // 0x4D
	{nullptr, 0, false}, // 0x4E
	{nullptr, 0, false}, // 0x4F
	{"TOSERVER_FIRST_SRP", 1, true}, // 0x50
	{"TOSERVER_SRP_BYTES_A", 1, true}, // 0x51
	{"TOSERVER_SRP_BYTES_M", 1, true}, // 0x52
	{"TOSERVER_UPDATE_CLIENT_INFO", 2, true}, // 0x53
};
