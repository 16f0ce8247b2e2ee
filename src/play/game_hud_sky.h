// What the server's HUD, sky and cloud events do to the game's HUD list,
// sky and clouds. The game's event handlers are thin calls into these, so
// the rules can be checked on real sky and cloud nodes without a session.
// The sun, moon and star records go through client/game/game_sky.h as they
// are.
#pragma once

#include <unordered_map>

#include "base/system/types.h"
#include "engine/video/SColor.h"

class Clouds;
class ITextureSource;
class PlayerHud;
class Sky;
struct ClientEvent;
struct ClientEventHudAdd;
struct ClientEventHudChange;
struct MapDrawControl;
struct SkyboxParams;

// The most elements one server may keep on a player's screen at once. Past
// it a new element is refused (and said so once per game): every element
// is looked at every frame, and each may hold three 64 KiB texts.
constexpr u32 k_max_server_hud_elements = 4096;
// What the texts of those elements (name, text, text2) may hold together:
// at three 64 KiB texts each, the elements alone would let a server keep
// 768 MiB on the client. A game's HUD holds a few kilobytes of text; an
// element or a text change past this is refused (said so once per game).
constexpr u64 k_max_server_hud_text_bytes = 16ull << 20;

// From the id the server chose to the slot of the local player's HUD list,
// with what those elements' texts hold and how often a text found no room.
struct HudIdMap : std::unordered_map<u32, u32>
{
	u64 text_bytes = 0;
	u32 text_refusals = 0;
};

enum class HudAddResult
{
	added,
	// The server id is taken: the first element with it stays.
	duplicate,
	// k_max_server_hud_elements are shown already.
	full,
	// Its texts would pass k_max_server_hud_text_bytes.
	no_text_room,
};

HudAddResult apply_hud_add(PlayerHud &hud, HudIdMap &ids, const ClientEventHudAdd &add);
// False for an id the map does not hold.
bool apply_hud_remove(PlayerHud &hud, HudIdMap &ids, u32 server_id);
// False when nothing changed: an unknown id, an empty slot, a stat this
// client does not know or a text without room.
bool apply_hud_change(PlayerHud &hud, HudIdMap &ids, const ClientEventHudChange &change);

// The sky record as applySkyEvent applies it, and the wanted view range
// back to "viewing_range" when the server sets no fog distance. draw may be
// null (no map drawn yet): the range is then left alone.
void apply_sky(Sky &sky, const SkyboxParams &params, ITextureSource *tsrc,
		MapDrawControl *draw);
// The payload of a CloudParams event.
void apply_cloud_params(Clouds &clouds, const ClientEvent &event);

// The colours a frame clears to and fogs with: the sky's own while it draws
// itself (or while the eye is in a cloud, which overrides them), the
// server's base colour while it is plain or a skybox.
video::SColor sky_clear_colour(const Sky &sky);
video::SColor sky_fog_base_colour(const Sky &sky);
