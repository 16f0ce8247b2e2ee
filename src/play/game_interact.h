// What the player points at and does with it, once per frame between the
// camera and the frame update: the ray and the HUD's selection, digging
// with its crack and dig delay, placing with the node the client predicts,
// punching and right-clicking objects, using and activating the wielded
// item. Every action the server must hear of goes out as one interact
// message; the server decides, the client's predictions only show the
// result at once. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "engine/core/line3d.h"
#include "engine/video/SColor.h"
#include "net/protocol/toserver.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/nodes/mapnode.h"
#include "world/objects/remoteplayer.h"

class ClientActiveObject;
class IItemDefManager;
class InputHandler;
class LocalPlayer;
class NodeDefManager;
class NodeMetadata;
class SoundMaker;
struct GameRunState;
struct ItemDefinition;

// What the HUD shows of the pointed thing.
struct HudSelection
{
	// World units, relative to position.
	std::vector<aabb3f> boxes;
	// World units.
	v3f position;
	// Radians.
	v3f rotation;
	v3f face_normal;
	video::SColor mesh_colour;
	bool points_at_object = false;
};

// What the interaction step reads from and tells the rest of the game:
// the client's messages and local map edits, the world and the player, the
// camera, the HUD, the info text, forms, particles and client-side mods.
// The program's goes to the real client; tests record.
class InteractionSession
{
public:
	virtual ~InteractionSession() = default;

	// The client.
	virtual void interact(InteractAction action, const PointedThing &pointed) = 0;
	virtual void setCrack(int level, v3s16 pos) = 0;
	virtual void removeNode(v3s16 p) = 0;
	// Throws InvalidPositionException when p is not loaded.
	virtual void addNode(v3s16 p, MapNode n) = 0;
	virtual bool hasPrivilege(const std::string &name) = 0;

	// Definitions, map and objects.
	virtual const NodeDefManager *nodedef() = 0;
	virtual IItemDefManager *itemdef() = 0;
	virtual MapNode getNode(v3s16 p, bool *valid) = 0;
	// Neighbour bits of connected node boxes.
	virtual u8 getNeighbors(v3s16 p, MapNode n) { return 0; }
	virtual NodeMetadata *nodeMetadata(v3s16 p) = 0;
	virtual PointedThing raycast(const core::line3d<f32> &shootline, bool objects_pointable,
			bool liquids_pointable, const std::optional<Pointabilities> &pointabilities) = 0;
	virtual ClientActiveObject *activeObject(u16 id) = 0;
	virtual LocalPlayer *player() = 0;
	virtual u32 dayNightRatio() = 0;
	// Milliseconds; stands still while the game is paused.
	virtual u64 frameTimeMs() = 0;
	virtual std::wstring infoText(std::string_view utf8) = 0;
	virtual void setInfoText(const std::wstring &text) {}
	// Whether the basic debug text is on and the player may see it.
	virtual bool showsBasicDebug() { return false; }

	// The camera, in world units.
	virtual CameraMode cameraMode() = 0;
	virtual v3f cameraPosition() = 0;
	virtual v3f cameraDirection() = 0;
	virtual v3f headPosition() = 0;
	virtual v3s16 cameraOffset() = 0;
	// 0: a dig swing unless one runs; 1: a place swing, restarted.
	virtual void setDigging(s32 button) = 0;
	// The touch controls' shoot line while they replace the crosshair
	// ray (style "tap" in first person); nothing otherwise.
	virtual std::optional<core::line3d<f32>> touchShootline() { return std::nullopt; }
	// Lets the touch controls press or release dig and place as their taps
	// ask for this mode; false when the player has no touch controls.
	virtual bool applyTouchContext(TouchInteractionMode mode) { return false; }

	// The HUD: the selection as it stands, each time the halo is rebuilt.
	virtual void updateSelection(const HudSelection &selection) {}
	// The sound maker whose punch sounds are set; may be null.
	virtual SoundMaker *soundMaker() = 0;

	virtual void showNodeFormspec(const std::string &formspec, v3s16 pos) = 0;
	virtual void addNodeParticle(v3s16 p, MapNode n) {}
	virtual void addDiggingParticles(v3s16 p, MapNode n) {}
	virtual void nodeDug(v3s16 p, MapNode n) {}

	// Client-side mods; asked only while they are loaded.
	virtual bool modsLoaded() { return false; }
	virtual bool onPunchNode(v3s16 p, MapNode n) { return false; }
	virtual bool onDigNode(v3s16 p, MapNode n) { return false; }
	virtual void onPlaceNode(const PointedThing &pointed, const ItemDefinition &def) {}
	virtual bool onItemUse(const ItemStack &item, const PointedThing &pointed) { return false; }
};

// The state kept from frame to frame besides the loop's timers.
struct InteractionState
{
	u16 crack_stage = 0;
	PointedThing pointed_old;
	bool digging = false;
	bool punching = false;
	bool dig_button_held = false;
	bool dig_instant = false;
	bool dig_blocked = false;
	f32 dig_time = 0.0f;
	f32 dig_time_needed = 0.0f;
	f32 place_repeat_timer = 0.0f;
	ClientActiveObject *pointed_object = nullptr;
};

// Settings the step reads; the game keeps them current.
struct InteractionSettings
{
	u32 crack_stages = 5;
	f32 repeat_dig_time = 0.0f;
	f32 repeat_place_time = 0.25f;
	bool show_entity_selectionbox = false;
	bool enable_dig_particles = true;
	bool safe_dig_and_place = false;
	bool enable_build_where_you_stand = false;
	bool noclip = false;

	// From the global settings, with the game's cached repeat times.
	static InteractionSettings fromGlobal(u32 crack_stages, f32 repeat_dig_time,
			f32 repeat_place_time);
};

class GameInteraction
{
public:
	// None of them is owned; timers are the loop's (dig and object-hit
	// delays, time since the last punch).
	GameInteraction(InteractionSession &session, InputHandler &input, GameRunState &timers);

	void processPlayerInteraction(f32 dtime);
	void handlePointingAtNode(const PointedThing &pointed, const ItemStack &selected_item,
			const ItemStack &hand_item, f32 dtime);

	InteractionSettings settings;
	InteractionState state;
	HudSelection selection;

private:
	core::line3d<f32> pointingRay(f32 reach);
	void selectNode(const PointedThing &pointed);
	void selectObject(const PointedThing &pointed);
	void updateSelectionColour();
	void stopDiggingRules(const PointedThing &pointed);
	void handlePointingAtObject(const PointedThing &pointed, const ItemStack &tool_item,
			const ItemStack &hand_item);
	void digStep(const PointedThing &pointed, MapNode n, const ItemStack &selected_item,
			const ItemStack &hand_item, f32 dtime);
	// Whether a node was predicted.
	bool placeNode(const PointedThing &pointed, const ItemDefinition &def,
			const ItemStack &selected_item, NodeMetadata *meta);
	void setPlaceSound(const ItemDefinition &def, bool failed);

	InteractionSession &m_session;
	InputHandler &m_input;
	GameRunState &m_timers;
};
