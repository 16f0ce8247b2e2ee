// The handlers of the server's messages. Each message kind gets its
// behaviour with the part of the client it changes; until then its handler
// reads nothing and the message is dropped, noted on the verbose log.
#include "client/core/client.h"

#include "base/system/log.h"
#include "base/text/string.h"
#include "client/core/client_scripting.h"
#include "script/lua/mod_api_util.h"
#include "net/protocol/networkpacket.h"

namespace
{

void not_handled_yet(const char *name)
{
	verbosestream << "Client: " << name << " is not handled yet; dropped" << std::endl;
}

} // namespace

void Client::handleCommand_Hello(NetworkPacket *pkt)
{
	u8 ser_ver = 0;
	u16 unused_compression = 0;
	u16 proto_ver = 0;
	u32 auth_mechs = 0;
	*pkt >> ser_ver >> unused_compression >> proto_ver >> auth_mechs;
	// One exchange per login: a repeated greeting would hash a legacy
	// password a second time and restart what the server already answers.
	if (m_state != LC_Created || getChosenAuthMech() != AUTH_MECHANISM_NONE) {
		infostream << "Client: ignoring a repeated server greeting" << std::endl;
		return;
	}
	setServerVersions(ser_ver, proto_ver);
	startAuth(choseAuthMech(auth_mechs));
}

void Client::handleCommand_AuthAccept(NetworkPacket *pkt)
{
	not_handled_yet("AuthAccept");
}

void Client::handleCommand_AcceptSudoMode(NetworkPacket *pkt)
{
	not_handled_yet("AcceptSudoMode");
}

void Client::handleCommand_DenySudoMode(NetworkPacket *pkt)
{
	not_handled_yet("DenySudoMode");
}

void Client::handleCommand_AccessDenied(NetworkPacket *pkt)
{
	not_handled_yet("AccessDenied");
}

void Client::handleCommand_BlockData(NetworkPacket *pkt)
{
	not_handled_yet("BlockData");
}

void Client::handleCommand_AddNode(NetworkPacket *pkt)
{
	not_handled_yet("AddNode");
}

void Client::handleCommand_RemoveNode(NetworkPacket *pkt)
{
	not_handled_yet("RemoveNode");
}

void Client::handleCommand_Inventory(NetworkPacket *pkt)
{
	not_handled_yet("Inventory");
}

void Client::handleCommand_TimeOfDay(NetworkPacket *pkt)
{
	not_handled_yet("TimeOfDay");
}

void Client::handleCommand_CSMRestrictionFlags(NetworkPacket *pkt)
{
	u64 flags = 0;
	u32 noderange = 0;
	*pkt >> flags >> noderange;
	setCSMRestrictions(flags, noderange);
	// Each new set of flags may allow what an earlier one refused.
	loadMods();
}

void Client::handleCommand_PlayerSpeed(NetworkPacket *pkt)
{
	not_handled_yet("PlayerSpeed");
}

void Client::handleCommand_MediaPush(NetworkPacket *pkt)
{
	not_handled_yet("MediaPush");
}

void Client::handleCommand_ChatMessage(NetworkPacket *pkt)
{
	auto msg = std::make_unique<ChatMessage>();
	msg->timestamp = m_wall_seconds();
	u8 version, type;
	*pkt >> version >> type;
	// A later format or kind this client cannot show: dropped unread.
	if (version != 1 || type > CHATMESSAGE_TYPE_SYSTEM)
		return;
	*pkt >> msg->sender >> msg->message >> msg->timestamp;
	msg->type = (ChatMessageType)type;

	const std::string utf8 = wide_to_utf8(msg->message);
	actionstream << "CHAT: " << unescape_enriched(utf8) << std::endl;
	if (m_mods_loaded && m_script && m_script->on_receiving_message(utf8))
		return;
	pushToChatQueue(std::move(msg));
}

void Client::handleCommand_ActiveObjectRemoveAdd(NetworkPacket *pkt)
{
	not_handled_yet("ActiveObjectRemoveAdd");
}

void Client::handleCommand_ActiveObjectMessages(NetworkPacket *pkt)
{
	not_handled_yet("ActiveObjectMessages");
}

void Client::handleCommand_HP(NetworkPacket *pkt)
{
	not_handled_yet("HP");
}

void Client::handleCommand_MovePlayer(NetworkPacket *pkt)
{
	not_handled_yet("MovePlayer");
}

void Client::handleCommand_Fov(NetworkPacket *pkt)
{
	not_handled_yet("Fov");
}

void Client::handleCommand_DeathScreenLegacy(NetworkPacket *pkt)
{
	not_handled_yet("DeathScreenLegacy");
}

void Client::handleCommand_Media(NetworkPacket *pkt)
{
	not_handled_yet("Media");
}

void Client::handleCommand_NodeDef(NetworkPacket *pkt)
{
	not_handled_yet("NodeDef");
}

void Client::handleCommand_AnnounceMedia(NetworkPacket *pkt)
{
	not_handled_yet("AnnounceMedia");
}

void Client::handleCommand_ItemDef(NetworkPacket *pkt)
{
	not_handled_yet("ItemDef");
}

void Client::handleCommand_PlaySound(NetworkPacket *pkt)
{
	not_handled_yet("PlaySound");
}

void Client::handleCommand_StopSound(NetworkPacket *pkt)
{
	not_handled_yet("StopSound");
}

void Client::handleCommand_Privileges(NetworkPacket *pkt)
{
	not_handled_yet("Privileges");
}

void Client::handleCommand_InventoryFormSpec(NetworkPacket *pkt)
{
	not_handled_yet("InventoryFormSpec");
}

void Client::handleCommand_DetachedInventory(NetworkPacket *pkt)
{
	not_handled_yet("DetachedInventory");
}

void Client::handleCommand_ShowFormSpec(NetworkPacket *pkt)
{
	not_handled_yet("ShowFormSpec");
}

void Client::handleCommand_Movement(NetworkPacket *pkt)
{
	not_handled_yet("Movement");
}

void Client::handleCommand_SpawnParticle(NetworkPacket *pkt)
{
	not_handled_yet("SpawnParticle");
}

void Client::handleCommand_AddParticleSpawner(NetworkPacket *pkt)
{
	not_handled_yet("AddParticleSpawner");
}

void Client::handleCommand_Camera(NetworkPacket *pkt)
{
	not_handled_yet("Camera");
}

void Client::handleCommand_HudAdd(NetworkPacket *pkt)
{
	not_handled_yet("HudAdd");
}

void Client::handleCommand_HudRemove(NetworkPacket *pkt)
{
	not_handled_yet("HudRemove");
}

void Client::handleCommand_HudChange(NetworkPacket *pkt)
{
	not_handled_yet("HudChange");
}

void Client::handleCommand_HudSetFlags(NetworkPacket *pkt)
{
	not_handled_yet("HudSetFlags");
}

void Client::handleCommand_HudSetParam(NetworkPacket *pkt)
{
	not_handled_yet("HudSetParam");
}

void Client::handleCommand_Breath(NetworkPacket *pkt)
{
	not_handled_yet("Breath");
}

void Client::handleCommand_HudSetSky(NetworkPacket *pkt)
{
	not_handled_yet("HudSetSky");
}

void Client::handleCommand_OverrideDayNightRatio(NetworkPacket *pkt)
{
	not_handled_yet("OverrideDayNightRatio");
}

void Client::handleCommand_LocalPlayerAnimations(NetworkPacket *pkt)
{
	not_handled_yet("LocalPlayerAnimations");
}

void Client::handleCommand_EyeOffset(NetworkPacket *pkt)
{
	not_handled_yet("EyeOffset");
}

void Client::handleCommand_DeleteParticleSpawner(NetworkPacket *pkt)
{
	not_handled_yet("DeleteParticleSpawner");
}

void Client::handleCommand_CloudParams(NetworkPacket *pkt)
{
	not_handled_yet("CloudParams");
}

void Client::handleCommand_FadeSound(NetworkPacket *pkt)
{
	not_handled_yet("FadeSound");
}

void Client::handleCommand_UpdatePlayerList(NetworkPacket *pkt)
{
	not_handled_yet("UpdatePlayerList");
}

void Client::handleCommand_ModChannelMsg(NetworkPacket *pkt)
{
	not_handled_yet("ModChannelMsg");
}

void Client::handleCommand_ModChannelSignal(NetworkPacket *pkt)
{
	not_handled_yet("ModChannelSignal");
}

void Client::handleCommand_NodemetaChanged(NetworkPacket *pkt)
{
	not_handled_yet("NodemetaChanged");
}

void Client::handleCommand_HudSetSun(NetworkPacket *pkt)
{
	not_handled_yet("HudSetSun");
}

void Client::handleCommand_HudSetMoon(NetworkPacket *pkt)
{
	not_handled_yet("HudSetMoon");
}

void Client::handleCommand_HudSetStars(NetworkPacket *pkt)
{
	not_handled_yet("HudSetStars");
}

void Client::handleCommand_MovePlayerRel(NetworkPacket *pkt)
{
	not_handled_yet("MovePlayerRel");
}

void Client::handleCommand_SrpBytesSandB(NetworkPacket *pkt)
{
	not_handled_yet("SrpBytesSandB");
}

void Client::handleCommand_FormspecPrepend(NetworkPacket *pkt)
{
	not_handled_yet("FormspecPrepend");
}

void Client::handleCommand_MinimapModes(NetworkPacket *pkt)
{
	not_handled_yet("MinimapModes");
}

void Client::handleCommand_SetLighting(NetworkPacket *pkt)
{
	not_handled_yet("SetLighting");
}

void Client::handleCommand_SpawnParticleBatch(NetworkPacket *pkt)
{
	not_handled_yet("SpawnParticleBatch");
}
