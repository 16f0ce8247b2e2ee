#include "play/game_interact.h"
#include "play/game_interact_client.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/translation.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_scripting.h"
#include "client/core/game_events.h"
#include "client/game/game_sound.h"
#include "client/game/hud.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/objects/particle_manager.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "world/objects/raycast.h"
#include "client/core/client_active_object.h"
#include "client/core/local_player.h"
#include "client/core/sound_maker.h"
#include "client/game/input_handler.h"
#include "client/mesh/vertex_light.h"
#include "engine/core/matrix4.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/ISceneNode.h"
#include "play/game_frame.h"
#include "play/game_interact_rules.h"
#include "world/block/nodemetadata.h"
#include "world/common/itemgroup.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr f32 k_node_size = 10.0f;

v3f world_position_of(v3s16 p)
{
	return v3f(p.X * k_node_size, p.Y * k_node_size, p.Z * k_node_size);
}

bool is_facedir_like(ContentParamType2 t)
{
	return t == CPT2_FACEDIR || t == CPT2_COLORED_FACEDIR || t == CPT2_4DIR ||
			t == CPT2_COLORED_4DIR;
}

bool is_wallmounted_like(ContentParamType2 t)
{
	return t == CPT2_WALLMOUNTED || t == CPT2_COLORED_WALLMOUNTED;
}

} // namespace

InteractionSettings InteractionSettings::fromGlobal(u32 crack_stages, f32 repeat_dig_time,
		f32 repeat_place_time)
{
	InteractionSettings s;
	s.crack_stages = std::max<u32>(crack_stages, 1);
	s.repeat_dig_time = repeat_dig_time;
	s.repeat_place_time = repeat_place_time;
	if (g_settings) {
		s.show_entity_selectionbox = g_settings->getBool("show_entity_selectionbox");
		s.enable_dig_particles = g_settings->getBool("enable_dig_particles");
		s.safe_dig_and_place = g_settings->getBool("safe_dig_and_place");
		s.enable_build_where_you_stand = g_settings->getBool("enable_build_where_you_stand");
		s.noclip = g_settings->getBool("noclip");
	}
	return s;
}

GameInteraction::GameInteraction(InteractionSession &session, InputHandler &input,
		GameRunState &timers) :
		m_session(session), m_input(input), m_timers(timers)
{
}

core::line3d<f32> GameInteraction::pointingRay(f32 reach)
{
	v3f start;
	switch (m_session.cameraMode()) {
	case CAMERA_MODE_THIRD:
		start = m_session.headPosition();
		break;
	case CAMERA_MODE_THIRD_FRONT:
		// Seen from the front the crosshair is the player's face: nothing
		// in front of the camera is what the player aims at.
		start = m_session.headPosition();
		reach = 0.0f;
		break;
	default:
		start = m_session.cameraPosition();
		break;
	}
	core::line3d<f32> ray(start, start + m_session.cameraDirection() * (k_node_size * reach));

	if (m_session.cameraMode() == CAMERA_MODE_FIRST) {
		if (std::optional<core::line3d<f32>> touch = m_session.touchShootline()) {
			v3f dir = touch->end - touch->start;
			if (dir.getLengthSQ() > 0.0f)
				dir = dir.normalize();
			const v3f offset = world_position_of(m_session.cameraOffset());
			ray.start = touch->start + offset;
			ray.end = touch->start + dir * (k_node_size * reach) + offset;
		}
	}
	return ray;
}

void GameInteraction::selectNode(const PointedThing &pointed)
{
	const NodeDefManager *ndef = m_session.nodedef();
	const v3s16 under = pointed.node_undersurface;
	const MapNode n = m_session.getNode(under, nullptr);
	const ContentFeatures &f = ndef->get(n);
	std::vector<aabb3f> boxes;
	transformNodeBox(n, f.selection_box, ndef, &boxes, m_session.getNeighbors(under, n));
	for (aabb3f box : boxes) {
		box.MinEdge -= v3f(0.02f, 0.02f, 0.02f);
		box.MaxEdge += v3f(0.02f, 0.02f, 0.02f);
		selection.boxes.push_back(box);
	}
	selection.position = world_position_of(under);
	selection.rotation = v3f(0, 0, 0);
	selection.face_normal = pointed.intersection_normal;
}

void GameInteraction::selectObject(const PointedThing &pointed)
{
	selection.points_at_object = true;
	ClientActiveObject *obj = m_session.activeObject(pointed.object_id);
	state.pointed_object = obj;
	aabb3f box;
	if (obj && settings.show_entity_selectionbox && obj->doShowSelectionBox() &&
			obj->getSelectionBox(&box)) {
		selection.boxes.push_back(box);
		selection.position = obj->getPosition();
		selection.rotation = v3f(0, 0, 0);
		auto *cao = dynamic_cast<GenericCAO *>(obj);
		if (cao && cao->getProperties().rotate_selectionbox) {
			if (scene::ISceneNode *node = cao->getSceneNode())
				selection.rotation = node->getAbsoluteTransformation().getRotationRadians();
		}
	}
	selection.face_normal = pointed.raw_intersection_normal;
}

void GameInteraction::updateSelectionColour()
{
	const NodeDefManager *ndef = m_session.nodedef();
	const v3s16 p = node_of_world_position(selection.position);
	static const v3s16 k_sides[7] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1},
			{0, -1, 0}, {-1, 0, 0}};
	u16 light = 0;
	for (const v3s16 &side : k_sides) {
		const MapNode n = m_session.getNode(p + side, nullptr);
		light = std::max(light, getInteriorLight(n, -1, ndef));
	}
	video::SColor lit(0xFFFFFFFF);
	final_color_blend(&lit, light, m_session.dayNightRatio());
	selection.mesh_colour = pulsed_selection_colour(lit, m_session.frameTimeMs());
}

void GameInteraction::stopDiggingRules(const PointedThing &pointed)
{
	const bool dig_released = m_input.wasKeyReleased(KeyType::DIG);
	if (state.digging) {
		if (dig_released) {
			infostream << "Dig button released (stopped digging)" << std::endl;
			state.digging = false;
		} else if (pointed != state.pointed_old) {
			const bool same_node = pointed.type == POINTEDTHING_NODE &&
					state.pointed_old.type == POINTEDTHING_NODE &&
					pointed.node_undersurface == state.pointed_old.node_undersurface;
			if (!same_node) {
				infostream << "Pointing away from node (stopped digging)" << std::endl;
				state.digging = false;
				m_session.updateSelection(selection);
			}
		}
		if (!state.digging) {
			m_session.interact(INTERACT_STOP_DIGGING, state.pointed_old);
			m_session.setCrack(-1, v3s16(0, 0, 0));
			state.dig_time = 0.0f;
		}
	} else if (state.dig_instant && dig_released) {
		// A fresh press digs the next instant node at once.
		m_timers.dig_delay_timer = 0.0f;
		state.dig_instant = false;
	}
}

void GameInteraction::processPlayerInteraction(f32 dtime)
{
	LocalPlayer *player = m_session.player();
	IItemDefManager *idef = m_session.itemdef();
	if (!player || !idef || !m_session.nodedef())
		return;

	ItemStack selected_item, hand_item;
	const ItemStack tool_item = *player->getWieldedItem(&selected_item, &hand_item);
	const ItemDefinition &def = idef->get(tool_item.name);
	const f32 reach = bounded_reach(getToolRange(tool_item, hand_item, idef));

	const core::line3d<f32> shootline = pointingRay(reach);

	selection.boxes.clear();
	selection.face_normal = v3f(0, 0, 0);
	selection.points_at_object = false;
	state.pointed_object = nullptr;

	const PointedThing pointed = m_session.raycast(shootline, !state.dig_button_held,
			def.liquids_pointable, def.pointabilities);

	if (pointed.type == POINTEDTHING_NODE)
		selectNode(pointed);
	else if (pointed.type == POINTEDTHING_OBJECT)
		selectObject(pointed);

	if (!selection.boxes.empty())
		updateSelectionColour();

	if (pointed != state.pointed_old)
		infostream << "Pointing at " << pointed.dump() << std::endl;

	// Taps become dig and place presses for what is pointed at; the
	// interact messages of this frame carry the keys as they now stand.
	if (m_session.applyTouchContext(def.touch_interaction.getMode(def, pointed.type))) {
		player->control.dig = m_input.isKeyDown(KeyType::DIG);
		player->control.place = m_input.isKeyDown(KeyType::PLACE);
	}

	m_session.updateSelection(selection);

	const bool dig_down = m_input.isKeyDown(KeyType::DIG);
	const bool dig_pressed = m_input.wasKeyPressed(KeyType::DIG);
	if (!dig_down)
		state.dig_blocked = false;

	stopDiggingRules(pointed);

	if (!state.digging && state.dig_button_held && !dig_down)
		state.dig_button_held = false;

	state.punching = false;

	if (SoundMaker *sounds = m_session.soundMaker()) {
		sounds->m_player_leftpunch_sound = SoundSpec();
		sounds->m_player_leftpunch_sound2 =
				pointed.type != POINTEDTHING_NOTHING ? def.sound_use : def.sound_use_air;
	}

	if (m_input.isKeyDown(KeyType::PLACE) && !settings.safe_dig_and_place)
		state.place_repeat_timer += dtime;
	else
		state.place_repeat_timer = 0.0f;

	if (def.usable && dig_down) {
		if (dig_pressed &&
				(!m_session.modsLoaded() || !m_session.onItemUse(selected_item, pointed)))
			m_session.interact(INTERACT_USE, pointed);
	} else if (pointed.type == POINTEDTHING_NODE) {
		handlePointingAtNode(pointed, selected_item, hand_item, dtime);
	} else if (pointed.type == POINTEDTHING_OBJECT) {
		handlePointingAtObject(pointed, tool_item, hand_item);
	} else if (dig_down) {
		state.punching = true;
		if (dig_pressed && m_session.modsLoaded())
			m_session.onItemUse(selected_item, pointed);
	} else if (m_input.wasKeyPressed(KeyType::PLACE)) {
		infostream << "Attempted to place item while pointing at nothing" << std::endl;
		m_session.interact(INTERACT_ACTIVATE, PointedThing());
	}

	state.pointed_old = pointed;

	if (state.punching || dig_pressed)
		m_session.setDigging(0);

	m_input.clearWasKeyPressed();
	m_input.clearWasKeyReleased();
	m_input.wasKeyDown(KeyType::DIG);
	m_input.wasKeyDown(KeyType::PLACE);
}

void GameInteraction::handlePointingAtObject(const PointedThing &pointed,
		const ItemStack &tool_item, const ItemStack &hand_item)
{
	ClientActiveObject *obj = state.pointed_object;
	if (!obj)
		return;

	std::wstring info = m_session.infoText(obj->infoText());
	if (m_session.showsBasicDebug()) {
		if (!info.empty())
			info += L"\n";
		info += m_session.infoText(obj->debugInfoText());
		if (info.size() > k_max_info_text)
			info.resize(k_max_info_text);
	}
	m_session.setInfoText(info);

	if (m_input.isKeyDown(KeyType::DIG)) {
		const f32 t = m_timers.object_hit_delay;
		if (t <= 0.0f)
			m_timers.object_hit_delay = 0.2f;
		if (m_input.wasKeyPressed(KeyType::DIG) || t <= 0.0f) {
			infostream << "Punched object" << std::endl;
			state.punching = true;
			m_timers.dig_delay_timer = std::max(settings.repeat_dig_time, 0.15f);
		}
		if (t <= 0.0f) {
			v3f dir = obj->getPosition() - m_session.player()->getPosition();
			if (dir.getLengthSQ() > 0.0f)
				dir = dir.normalize();
			const bool handled = obj->directReportPunch(dir, &tool_item, &hand_item,
					m_timers.punch_time_elapsed);
			m_timers.punch_time_elapsed = 0.0f;
			if (!handled)
				m_session.interact(INTERACT_START_DIGGING, pointed);
		}
	} else if (m_input.wasKeyDown(KeyType::PLACE)) {
		infostream << "Pressed place button while pointing at object" << std::endl;
		m_session.interact(INTERACT_PLACE, pointed);
	}
}

void GameInteraction::digStep(const PointedThing &pointed, MapNode n,
		const ItemStack &selected_item, const ItemStack &hand_item, f32 dtime)
{
	const NodeDefManager *ndef = m_session.nodedef();
	IItemDefManager *idef = m_session.itemdef();
	const v3s16 under = pointed.node_undersurface;
	const ContentFeatures &features = ndef->get(n);

	const ItemStack &tool_item = selected_item.name.empty() ? hand_item : selected_item;
	const ToolCapabilities &caps = tool_item.getToolCapabilities(idef, &hand_item);
	DigParams params = getDigParams(features.groups, &caps, tool_item.wear);
	if (!params.diggable) {
		const ToolCapabilities &hand_caps = hand_item.getToolCapabilities(idef);
		params = getDigParams(features.groups, &hand_caps, 0);
	}

	state.dig_time_needed = dig_time_needed_for(params);
	const bool diggable = state.dig_time_needed < k_not_diggable_time;
	if (diggable && settings.enable_dig_particles)
		m_session.addNodeParticle(under, n);

	if (!state.digging) {
		infostream << "Started digging" << std::endl;
		state.dig_instant = state.dig_time_needed == 0.0f;
		if (m_session.modsLoaded() && m_session.onPunchNode(under, n))
			return;
		m_session.interact(INTERACT_START_DIGGING, pointed);
		state.digging = true;
		state.dig_button_held = true;
	}

	const u32 stages = std::max<u32>(settings.crack_stages, 1);
	state.crack_stage = crack_stage_for(state.dig_time, state.dig_time_needed, stages,
			state.dig_instant);

	SoundMaker *sounds = m_session.soundMaker();
	if (sounds && !features.sound_dig.name.empty() && diggable) {
		if (features.sound_dig.name == "__group") {
			if (!params.main_group.empty()) {
				sounds->m_player_leftpunch_sound.gain = 0.5f;
				sounds->m_player_leftpunch_sound.name = "default_dig_" + params.main_group;
			}
		} else {
			sounds->m_player_leftpunch_sound = features.sound_dig;
		}
	}

	if (state.dig_time_needed >= k_crack_hidden_time) {
		// No crack for what cannot be dug in practice.
	} else if (state.crack_stage < stages) {
		m_session.setCrack(state.crack_stage, under);
	} else {
		infostream << "Digging completed" << std::endl;
		m_session.setCrack(-1, v3s16(0, 0, 0));
		state.dig_time = 0.0f;
		state.digging = false;
		if (settings.safe_dig_and_place)
			state.dig_blocked = true;
		m_timers.dig_delay_timer = dig_delay_after(state.dig_time_needed, stages,
				state.dig_instant, settings.repeat_dig_time);

		if (m_session.modsLoaded() && m_session.onDigNode(under, n))
			return;

		const std::string &prediction = features.node_dig_prediction;
		if (prediction == "air") {
			m_session.removeNode(under);
		} else if (!prediction.empty()) {
			content_t id;
			if (ndef->getId(prediction, id)) {
				try {
					m_session.addNode(under, MapNode(id, 0, 0));
				} catch (const InvalidPositionException &) {
				}
			}
		}
		m_session.interact(INTERACT_DIGGING_COMPLETED, pointed);
		if (settings.enable_dig_particles)
			m_session.addDiggingParticles(under, n);
		m_session.nodeDug(under, n);
	}

	if (state.dig_time_needed < k_crack_hidden_time) {
		state.dig_time += dtime;
	} else {
		state.dig_time = 0.0f;
		m_session.setCrack(-1, under);
	}
	m_session.setDigging(0);
}

void GameInteraction::handlePointingAtNode(const PointedThing &pointed,
		const ItemStack &selected_item, const ItemStack &hand_item, f32 dtime)
{
	const NodeDefManager *ndef = m_session.nodedef();
	const v3s16 under = pointed.node_undersurface;
	bool under_valid = false;
	const MapNode n = m_session.getNode(under, &under_valid);
	const bool may_interact = m_session.hasPrivilege("interact");

	if (m_timers.dig_delay_timer <= 0.0f && m_input.isKeyDown(KeyType::DIG) &&
			!state.dig_blocked && may_interact)
		digStep(pointed, n, selected_item, hand_item, dtime);

	NodeMetadata *meta = m_session.nodeMetadata(under);
	if (meta) {
		std::string place;
		m_session.setInfoText(m_session.infoText(meta->getString("infotext", &place)));
	} else if (ndef->get(n).name == "unknown") {
		m_session.setInfoText(L"Unknown node");
	}

	if ((m_input.wasKeyPressed(KeyType::PLACE) ||
				state.place_repeat_timer >= settings.repeat_place_time) &&
			may_interact) {
		state.place_repeat_timer = 0.0f;
		infostream << "Place button pressed while looking at ground" << std::endl;
		m_session.setDigging(1);
		if (SoundMaker *sounds = m_session.soundMaker())
			sounds->m_player_rightpunch_sound = SoundSpec();

		const ItemDefinition &def = m_session.itemdef()->get(selected_item.name);
		const bool predicted = placeNode(pointed, def, selected_item, meta);
		if (predicted && m_session.modsLoaded())
			m_session.onPlaceNode(pointed, def);
	}
}

void GameInteraction::setPlaceSound(const ItemDefinition &def, bool failed)
{
	if (SoundMaker *sounds = m_session.soundMaker())
		sounds->m_player_rightpunch_sound = failed ? def.sound_place_failed : def.sound_place;
}

bool GameInteraction::placeNode(const PointedThing &pointed, const ItemDefinition &def,
		const ItemStack &selected_item, NodeMetadata *meta)
{
	const NodeDefManager *ndef = m_session.nodedef();
	const v3s16 under = pointed.node_undersurface;
	const v3s16 above = pointed.node_abovesurface;
	bool under_valid = false;
	const MapNode node_under = m_session.getNode(under, &under_valid);
	if (!under_valid) {
		setPlaceSound(def, true);
		return false;
	}
	const ContentFeatures &under_features = ndef->get(node_under);
	const bool sneaking = m_input.isKeyDown(KeyType::SNEAK);

	if (meta) {
		std::string place;
		const std::string &formspec = meta->getString("formspec", &place);
		if (!formspec.empty() && !m_input.isRandom() && !sneaking) {
			if (under_features.rightclickable)
				m_session.interact(INTERACT_PLACE, pointed);
			m_session.showNodeFormspec(formspec, under);
			return false;
		}
	}

	const std::string &prediction = def.node_placement_prediction;
	if (prediction.empty() || (under_features.rightclickable && !sneaking)) {
		m_session.interact(INTERACT_PLACE, pointed);
		return false;
	}

	verbosestream << "Node placement prediction for " << def.name << " is " << prediction
			<< std::endl;

	v3s16 p = above;
	if (under_features.buildable_to) {
		p = under;
	} else {
		bool above_valid = false;
		const MapNode node_above = m_session.getNode(above, &above_valid);
		if (above_valid && !ndef->get(node_above).buildable_to) {
			setPlaceSound(def, true);
			m_session.interact(INTERACT_PLACE, pointed);
			return false;
		}
	}

	content_t id;
	if (!ndef->getId(prediction, id)) {
		errorstream << "Node placement prediction failed for " << def.name << " (places "
				<< prediction << ") - Name not known" << std::endl;
		m_session.interact(INTERACT_PLACE, pointed);
		return false;
	}

	const ContentFeatures &predicted_features = ndef->get(id);
	MapNode predicted(id, 0, 0);
	LocalPlayer *player = m_session.player();
	const v3f player_position = player->getPosition();

	if (def.place_param2) {
		predicted.param2 = *def.place_param2;
	} else if (is_wallmounted_like(predicted_features.paramtype2)) {
		predicted.param2 = wallmounted_place_param2(under, above,
				def.wallmounted_rotate_vertical, predicted_features.drawtype, player_position);
	} else if (is_facedir_like(predicted_features.paramtype2)) {
		predicted.param2 = facedir_place_param2(under, player_position);
	}

	const int attached = itemgroup_get(predicted_features.groups, "attached_node");
	if (attached != 0) {
		const v3s16 support = attachment_support(attached, predicted_features.paramtype2, p,
				predicted.getFaceDir(ndef), predicted.getWallMountedDir(ndef));
		if (!ndef->get(m_session.getNode(support, nullptr)).walkable) {
			setPlaceSound(def, true);
			m_session.interact(INTERACT_PLACE, pointed);
			return false;
		}
	}

	if (!def.place_param2) {
		std::string place;
		predicted.param2 = coloured_place_param2(predicted_features.paramtype2,
				predicted.param2, selected_item.metadata.getString("palette_index", &place));
	}

	const bool may_place = settings.enable_build_where_you_stand ||
			!predicted_features.walkable ||
			(m_session.hasPrivilege("noclip") && settings.noclip) ||
			!inside_player_column(above, player->getStandingNodePos(),
					player->getCollisionbox().MaxEdge.Y -
							player->getCollisionbox().MinEdge.Y);
	if (!may_place) {
		setPlaceSound(def, true);
		return false;
	}

	try {
		m_session.addNode(p, predicted);
	} catch (const InvalidPositionException &) {
		errorstream << "Node placement prediction failed for " << def.name << " (places "
				<< prediction << ") - Position not loaded" << std::endl;
		setPlaceSound(def, true);
		return false;
	}
	m_session.interact(INTERACT_PLACE, pointed);
	setPlaceSound(def, false);
	return true;
}

void ProgramFrameSteps::processPlayerInteraction(Game &game, f32 dtime)
{
	if (!game.m_client || !game.m_camera || !game.m_input ||
			!game.m_client->getEnv().getLocalPlayer()) {
		missing("the player interaction");
		// The interaction ends a frame's presses; without it a toggle key
		// pressed once would act again every frame.
		if (game.m_input) {
			game.m_input->clearWasKeyPressed();
			game.m_input->clearWasKeyReleased();
		}
		return;
	}
	if (!m_interaction) {
		m_interaction_session = std::make_unique<ClientInteractionSession>(game, this);
		m_interaction = std::make_unique<GameInteraction>(*m_interaction_session,
				*game.m_input, game.m_run_state);
		m_interaction->settings = InteractionSettings::fromGlobal(game.m_crack_frame_count,
				game.m_repeat_dig_time, game.m_repeat_place_time);
	}
	InteractionSettings &settings = m_interaction->settings;
	// The repeat times follow the game's settings cache; the rest is read
	// as the player acts (the entity box setting only once).
	const bool show_entity_selectionbox = settings.show_entity_selectionbox;
	settings = InteractionSettings::fromGlobal(game.m_crack_frame_count, game.m_repeat_dig_time,
			game.m_repeat_place_time);
	settings.show_entity_selectionbox = show_entity_selectionbox;
	m_interaction->processPlayerInteraction(dtime);
}
