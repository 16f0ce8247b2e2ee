// The interaction step's session in the program: the game's client (its
// messages, map, objects and client-side mods), camera, HUD, sound maker,
// forms and particles.
#pragma once

#include "base/system/exceptions.h"
#include "base/text/translation.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_scripting.h"
#include "client/core/game_events.h"
#include "client/core/local_player.h"
#include "client/game/game_sound.h"
#include "client/game/hud.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/objects/particle_manager.h"
#include "play/game.h"
#include "play/game_interact.h"
#include "play/game_interact_rules.h"
#include "play/game_steps.h"
#include "play/game_touch.h"
#include "world/block/nodemetadata.h"
#include "world/objects/raycast.h"

class ClientInteractionSession : public InteractionSession
{
public:
	// steps: the HUD and particles, when the game has them (may be null).
	ClientInteractionSession(Game &game, ProgramFrameSteps *steps) : m_game(game), m_steps(steps)
	{
	}

	Client &client() { return *m_game.m_client; }

	void interact(InteractAction action, const PointedThing &pointed) override
	{
		client().interact(action, pointed);
	}
	void setCrack(int level, v3s16 pos) override
	{
		client().setCrack(m_game.m_crack_texture_known ? level : -1, pos);
	}
	void removeNode(v3s16 p) override { client().removeNode(p); }
	void addNode(v3s16 p, MapNode n) override
	{
		// The client drops edits outside the loaded map without a word;
		// the prediction must know.
		bool valid = false;
		client().getEnv().getClientMap().getNode(p, &valid);
		if (!valid)
			throw InvalidPositionException("the position is not loaded");
		client().addNode(p, n, true);
	}
	bool hasPrivilege(const std::string &name) override { return client().hasPrivilege(name); }
	const NodeDefManager *nodedef() override { return client().getNodeDefManager(); }
	IItemDefManager *itemdef() override { return client().getItemDefManager(); }
	MapNode getNode(v3s16 p, bool *valid) override
	{
		return client().getEnv().getClientMap().getNode(p, valid);
	}
	u8 getNeighbors(v3s16 p, MapNode n) override
	{
		return client().getEnv().getClientMap().getNeighbors(p, n);
	}
	NodeMetadata *nodeMetadata(v3s16 p) override
	{
		return client().getEnv().getClientMap().getNodeMetadata(p);
	}
	PointedThing raycast(const core::line3d<f32> &shootline, bool objects_pointable,
			bool liquids_pointable, const std::optional<Pointabilities> &pointabilities) override
	{
		RaycastState ray(shootline, objects_pointable, liquids_pointable, pointabilities);
		PointedThing result;
		client().getEnv().continueRaycast(&ray, &result);
		return result;
	}
	ClientActiveObject *activeObject(u16 id) override
	{
		return client().getEnv().getActiveObject(id);
	}
	LocalPlayer *player() override { return client().getEnv().getLocalPlayer(); }
	u32 dayNightRatio() override { return client().getEnv().getDayNightRatio(); }
	u64 frameTimeMs() override { return client().getEnv().getFrameTime(); }
	std::wstring infoText(std::string_view utf8) override
	{
		return shown_info_text(utf8, &client_translations);
	}
	void setInfoText(const std::wstring &text) override
	{
		if (m_game.m_game_ui)
			m_game.m_game_ui->setInfoText(text);
	}
	bool showsBasicDebug() override
	{
		LocalPlayer *p = player();
		return m_game.m_display_flags.show_basic_debug &&
				(client().hasPrivilege("debug") ||
						(p && (p->hud_flags & HUD_FLAG_BASIC_DEBUG)));
	}

	CameraMode cameraMode() override { return m_game.m_camera->getCameraMode(); }
	v3f cameraPosition() override { return m_game.m_camera->getPosition(); }
	v3f cameraDirection() override { return m_game.m_camera->getDirection(); }
	v3f headPosition() override { return m_game.m_camera->getHeadPosition(); }
	v3s16 cameraOffset() override { return m_game.m_camera_offset; }
	void setDigging(s32 button) override { m_game.m_camera->setDigging(button); }
	std::optional<core::line3d<f32>> touchShootline() override { return touch_shoot_line(); }
	bool applyTouchContext(TouchInteractionMode mode) override { return apply_touch_context(mode); }

	void updateSelection(const HudSelection &selection) override
	{
		Hud *hud = m_steps ? m_steps->hud() : nullptr;
		if (!hud)
			return;
		hud->selection_boxes = selection.boxes;
		if (!selection.boxes.empty()) {
			hud->setSelectionPos(selection.position, m_game.m_camera_offset);
			hud->selection_rotation = selection.rotation;
			hud->selection_mesh_color = selection.mesh_colour;
		}
		hud->selected_face_normal = selection.face_normal;
		hud->pointing_at_object = selection.points_at_object;
		hud->updateSelectionMesh(m_game.m_camera_offset);
	}
	SoundMaker *soundMaker() override
	{
		return m_game.m_sound ? m_game.m_sound->soundMaker() : nullptr;
	}
	void showNodeFormspec(const std::string &formspec, v3s16 pos) override
	{
		if (m_game.m_game_formspec)
			m_game.m_game_formspec->showNodeFormspec(formspec, pos);
	}
	void addNodeParticle(v3s16 p, MapNode n) override
	{
		if (ParticleManager *particles = m_steps ? m_steps->particles() : nullptr)
			particles->addNodeParticle(player(), p, n);
	}
	void addDiggingParticles(v3s16 p, MapNode n) override
	{
		if (ParticleManager *particles = m_steps ? m_steps->particles() : nullptr)
			particles->addDiggingParticles(player(), p, n);
	}
	void nodeDug(v3s16 p, MapNode n) override
	{
		if (ZmEventManager *events = client().getEventManager())
			events->put(new NodeDugEvent(p, n));
	}

	bool modsLoaded() override { return client().modsLoaded() && client().getScript(); }
	bool onPunchNode(v3s16 p, MapNode n) override
	{
		return client().getScript()->on_punchnode(p, n);
	}
	bool onDigNode(v3s16 p, MapNode n) override
	{
		return client().getScript()->on_dignode(p, n);
	}
	void onPlaceNode(const PointedThing &pointed, const ItemDefinition &def) override
	{
		client().getScript()->on_placenode(pointed, def);
	}
	bool onItemUse(const ItemStack &item, const PointedThing &pointed) override
	{
		return client().getScript()->on_item_use(item, pointed);
	}

protected:
	Game &m_game;
	ProgramFrameSteps *m_steps;
};
