#include "client/objects/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/game_events.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/render/rendering_engine.h"
#include "engine/core/quaternion.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/SViewFrustum.h"
#include "engine/video/IVideoDriver.h"
#include "world/common/gamedef.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr f32 k_camera_pi = 3.14159265358979f;
constexpr f32 k_camera_degrees = 180.0f / k_camera_pi;
// World units to a node.
constexpr f32 k_camera_bs = 10.0f;
// The scene origin moves in steps of this many nodes.
constexpr s32 k_offset_step = 200;
// The rest position of the wielded item on the screen.
const v2f k_wield_rest(55.0f, -35.0f);

const char *const k_camera_settings[] = {
	"view_bobbing_amount",
	"fov",
	"arm_inertia",
	"show_nametag_backgrounds",
};

bool camera_setting_text(const char *name, std::string *out)
{
	return g_settings && g_settings->getNoEx(name, *out);
}

f32 camera_setting_float(const char *name, f32 fallback)
{
	std::string text;
	if (!camera_setting_text(name, &text))
		return fallback;
	const f32 value = (f32)std::atof(text.c_str());
	return std::isfinite(value) ? value : fallback;
}

bool camera_setting_bool(const char *name, bool fallback)
{
	std::string text;
	return camera_setting_text(name, &text) ? is_yes(text) : fallback;
}

f32 phase_fraction(f32 v)
{
	return v - std::floor(v);
}

// Smooth start and end over [0, 1].
f32 wield_ease(f32 x)
{
	return x * x * x * (x * (6.0f * x - 15.0f) + 10.0f);
}

core::quaternion quaternion_of_degrees(v3f rotation)
{
	core::matrix4 m;
	m.setRotationRadians(rotation / k_camera_degrees);
	return core::quaternion(m);
}

v3f degrees_of_quaternion(const core::quaternion &q)
{
	core::matrix4 m;
	q.getMatrix(m);
	return m.getRotationRadians() * k_camera_degrees;
}

// The shorter spherical path from a to b, t in [0, 1].
core::quaternion wield_slerp(core::quaternion a, core::quaternion b, f32 t)
{
	f32 cosine = a.dotProduct(b);
	if (cosine < 0.0f) {
		b = core::quaternion(-b.X, -b.Y, -b.Z, -b.W);
		cosine = -cosine;
	}
	f32 wa = 1.0f - t, wb = t;
	if (cosine < 0.9995f) {
		const f32 theta = std::acos(cosine);
		const f32 s = std::sin(theta);
		wa = std::sin((1.0f - t) * theta) / s;
		wb = std::sin(t * theta) / s;
	}
	core::quaternion r(a.X * wa + b.X * wb, a.Y * wa + b.Y * wb, a.Z * wa + b.Z * wb,
			a.W * wa + b.W * wb);
	return r.normalize();
}

// floor(v / 2000) x 200 nodes, held where the node position stays in s16.
s16 camera_offset_component(f32 v)
{
	const f64 steps = std::floor((f64)v / k_camera_bs / k_offset_step);
	const f64 limit = std::floor(32767.0 / k_offset_step);
	if (!std::isfinite(steps))
		return 0;
	return (s16)(std::clamp(steps, -limit, limit) * k_offset_step);
}

// Positions far outside the world still name a node without overflow.
v3s16 camera_probe_node(v3f p)
{
	auto axis = [](f32 v) {
		// Halves go away from zero, as everywhere nodes are found.
		const f64 n = std::round((f64)v / k_camera_bs);
		if (!std::isfinite(n))
			return (s16)0;
		return (s16)std::clamp(n, -32768.0, 32767.0);
	};
	return v3s16(axis(p.X), axis(p.Y), axis(p.Z));
}

} // namespace

/*
	Fonts
*/

engine::gui::IGUIFont *BuiltInNametagFonts::getFont(u32)
{
	return m_guienv ? m_guienv->getBuiltInFont() : nullptr;
}

/*
	Construction and settings
*/

Camera::Camera(MapDrawControl &draw_control, const CameraSetup &setup) :
		m_draw_control(draw_control),
		m_client(setup.client),
		m_env(setup.env),
		m_fonts(setup.fonts),
		m_window_size(setup.window_size),
		m_own_fov(camera_fov_setting()),
		m_fov(setup.fov ? setup.fov : &m_own_fov)
{
	engine::scene::ISceneManager *smgr = setup.scene;
	sanity_check(smgr);
	m_player_node = smgr->addEmptySceneNode(smgr->getRootSceneNode(), -1);
	m_head_node = smgr->addEmptySceneNode(m_player_node, -1);
	m_camera_node = smgr->addCameraSceneNode(smgr->getRootSceneNode(), v3f(0, 0, 0),
			v3f(0, 0, 100), -1, true);
	m_camera_node->bindTargetAndRotation(true);

	m_wield_scene_manager = smgr->createNewSceneManager(false);
	m_wield_scene_manager->addCameraSceneNode(nullptr, v3f(0, 0, 0), v3f(0, 0, 100), -1, true);
	if (setup.make_wielded_item) {
		m_wield_node = setup.make_wielded_item(m_wield_scene_manager);
		// The empty slot shows the hand as wield() would: a later wield of
		// the hand (the same empty name) changes nothing.
		if (m_wield_node)
			m_wield_node->setItem(ItemStack(), m_client, true);
	}

	readSettings();
	if (g_settings) {
		for (const char *name : k_camera_settings)
			g_settings->registerChangedCallback(name, &Camera::settingChangedCallback, this);
	}
}

static CameraSetup setup_of_client(Client *client, RenderingEngine *rendering_engine,
		WieldedItemFactory make_wielded_item, NametagFonts *fonts)
{
	sanity_check(client && rendering_engine);
	CameraSetup setup;
	setup.scene = RenderingEngine::get_raw_device()->getSceneManager();
	setup.env = &client->getEnv();
	setup.client = client;
	setup.fov = &client->getCameraFov();
	setup.make_wielded_item = std::move(make_wielded_item);
	setup.fonts = fonts;
	return setup;
}

Camera::Camera(MapDrawControl &draw_control, Client *client, RenderingEngine *rendering_engine,
		WieldedItemFactory make_wielded_item, NametagFonts *fonts) :
		Camera(draw_control,
				setup_of_client(client, rendering_engine, std::move(make_wielded_item), fonts))
{
	client->setCamera(this);
	client->getEnv().getClientMap().setCamera(this);
	m_is_map_view = true;
}

Camera::~Camera()
{
	if (g_settings)
		g_settings->deregisterAllChangedCallbacks(this);
	if (m_is_map_view && m_env && m_env->getClientMap().getCamera() == this)
		m_env->getClientMap().setCamera(nullptr);
	if (m_is_map_view && m_client)
		m_client->setCamera(nullptr);
	// The view goes before the scene that owns its node.
	m_wield_node.reset();
	m_wield_scene_manager->drop();
	// The tags belong to their objects, which remove them; any still here
	// were left by an owner that is gone, and only the list may free them.
	for (Nametag *tag : m_nametags)
		delete tag;
}

void Camera::readSettings()
{
	m_bobbing_amount = std::clamp(camera_setting_float("view_bobbing_amount", 1.0f), 0.0f, 7.9f);
	m_fov_setting = camera_fov_setting();
	m_fov->setConfigured(m_fov_setting);
	m_arm_inertia = camera_setting_bool("arm_inertia", true);
	m_show_nametag_backgrounds = camera_setting_bool("show_nametag_backgrounds", true);
}

void Camera::settingChangedCallback(const std::string &, void *data)
{
	static_cast<Camera *>(data)->readSettings();
}

/*
	Placement
*/

void Camera::notifyFovChange(const LocalPlayer &player)
{
	m_fov->notifyFovChange(player.getFovOverride());
}

void Camera::updateOffset()
{
	m_camera_offset = v3s16(camera_offset_component(m_camera_position.X),
			camera_offset_component(m_camera_position.Y), camera_offset_component(m_camera_position.Z));
}

void Camera::toggleCameraMode()
{
	switch (m_camera_mode) {
	case CAMERA_MODE_FIRST:
		m_camera_mode = CAMERA_MODE_THIRD;
		break;
	case CAMERA_MODE_THIRD:
		m_camera_mode = CAMERA_MODE_THIRD_FRONT;
		break;
	default:
		m_camera_mode = CAMERA_MODE_FIRST;
		break;
	}
}

void Camera::setCameraMode(CameraMode mode)
{
	m_camera_mode = mode == CAMERA_MODE_THIRD || mode == CAMERA_MODE_THIRD_FRONT
			? mode
			: CAMERA_MODE_FIRST;
}

v3f Camera::getHeadPosition() const
{
	return m_head_node->getAbsolutePosition();
}

std::array<core::plane3d<f32>, 4> Camera::getFrustumCullPlanes() const
{
	return frustum_side_planes(*m_camera_node);
}

bool Camera::hasPrivilege(const char *name) const
{
	ClientEnvironmentHost *host = m_env ? m_env->getHost() : nullptr;
	return host && host->hasPrivilege(name);
}

f32 Camera::animationTime() const
{
	return m_client ? m_client->animationTime() : 0.0f;
}

v2u32 Camera::windowSize() const
{
	return m_window_size ? m_window_size() : RenderingEngine::getWindowSize();
}

void Camera::update(LocalPlayer *player, f32 frametime, f32 tool_reload_ratio)
{
	if (!std::isfinite(frametime) || frametime < 0.0f)
		frametime = 0.0f;
	if (!std::isfinite(tool_reload_ratio))
		tool_reload_ratio = 1.0f;
	tool_reload_ratio = std::clamp(tool_reload_ratio, 0.0f, 1.0f);

	// Stairs: the view rises smoothly over a step, never over a jump.
	const f32 old_y = m_player_node->getPosition().Y;
	v3f pos = player->getPosition();
	f32 step_height = std::numeric_limits<f32>::infinity();
	if (ClientActiveObject *cao = player->getCAO()) {
		step_height = cao->getStepHeight();
		if (auto *parent = dynamic_cast<ClientActiveObject *>(cao->getParent()))
			pos = parent->getPosition();
	}
	const f32 rise = pos.Y - old_y;
	if (!(rise >= 0.01f) || rise > step_height) {
		m_step_smoothing = false;
	} else if (player->touching_ground || m_step_smoothing) {
		m_step_smoothing = true;
		const f32 c = std::exp(-23.0f * frametime);
		pos.Y = old_y * c + pos.Y * (1.0f - c);
	}

	m_player_node->setPosition(pos);
	m_player_node->setRotation(v3f(0.0f, -player->getYaw(), 0.0f));
	m_player_node->updateAbsolutePosition();

	// The head, tilted while the player is hurt.
	const f32 tilt = std::fabs(std::fabs(player->hurt_tilt_timer - 0.75f) - 0.75f);
	v3f eye_offset = player->getEyeOffset();
	if (m_camera_mode == CAMERA_MODE_FIRST) {
		eye_offset += player->eye_offset_first;
	} else if (m_camera_mode == CAMERA_MODE_THIRD) {
		eye_offset += player->eye_offset_third;
	} else {
		const v3f front = player->eye_offset_third_front;
		eye_offset += v3f(front.X, front.Y, -front.Z);
	}
	eye_offset.Y -= player->hurt_tilt_strength * tilt;
	m_head_node->setPosition(eye_offset);
	m_head_node->setRotation(
			v3f(player->getPitch(), 0.0f, tilt * player->hurt_tilt_strength));
	m_head_node->updateAbsolutePosition();

	// View bobbing moves the eye in a flattened figure eight.
	v3f rel_pos(0, 0, 0), rel_target(0, 0, 1), rel_up(0, 1, 0);
	if (m_bobbing_amount != 0.0f && m_view_bobbing_anim != 0.0f &&
			m_camera_mode == CAMERA_MODE_FIRST) {
		const f32 frac = phase_fraction(m_view_bobbing_anim * 2.0f);
		const f32 dir = m_view_bobbing_anim < 0.5f ? 1.0f : -1.0f;
		const f32 t = std::sin(std::pow(frac, 1.2f) * k_camera_pi);
		const v3f bob = v3f(0.3f * dir * std::sin(frac * k_camera_pi), -0.28f * t * t, 0.0f) *
				m_bobbing_amount;
		rel_pos += bob;
		rel_target += bob;
		const f32 roll = -0.03f * dir * t * k_camera_pi * m_bobbing_amount / k_camera_degrees;
		rel_up = v3f(-std::sin(roll), std::cos(roll), 0.0f);
	}

	const core::matrix4 &head = m_head_node->getAbsoluteTransformation();
	head.transformVect(m_camera_position, rel_pos);
	m_camera_direction = rel_target - rel_pos;
	head.rotateVect(m_camera_direction);
	v3f abs_up = rel_up;
	head.rotateVect(abs_up);

	// Third person: pull in before the first solid node behind the player.
	if (m_camera_mode != CAMERA_MODE_FIRST) {
		if (m_camera_mode == CAMERA_MODE_THIRD_FRONT)
			m_camera_direction = -m_camera_direction;
		const NodeDefManager *ndef =
				m_env ? m_env->getGameDef()->getNodeDefManager() : nullptr;
		v3f cp = m_camera_position + v3f(0.0f, 2.0f, 0.0f);
		for (int i = 10; i <= 27; i++) {
			cp.X = m_camera_position.X - m_camera_direction.X * i;
			cp.Z = m_camera_position.Z - m_camera_direction.Z * i;
			if (i > 12)
				cp.Y = m_camera_position.Y - m_camera_direction.Y * i;
			if (!ndef)
				continue;
			const MapNode n = m_env->getMap().getNode(camera_probe_node(cp));
			if (ndef->get(n).walkable) {
				cp += m_camera_direction * 5.0f;
				cp.Y = std::min(cp.Y, pos.Y + 20.0f);
				break;
			}
		}
		m_camera_position = cp;
	}

	const v3f offset_world = v3f(m_camera_offset.X, m_camera_offset.Y, m_camera_offset.Z) * k_camera_bs;
	const v3f scene_pos = m_camera_position - offset_world;
	m_camera_node->setPosition(scene_pos);
	m_camera_node->setUpVector(abs_up);
	m_camera_node->updateAbsolutePosition();
	m_camera_node->setTarget(scene_pos + m_camera_direction * 100.0f);

	// Field of view: the server's, the zoom, or the user's.
	m_fov->step(frametime);
	if (m_fov->transitionActive()) {
		m_curr_fov_degrees = m_fov->current();
	} else if (m_fov->serverSent()) {
		m_curr_fov_degrees = m_fov->target();
	} else if (player->control.zoom && player->m_zoom_fov > 0.001f) {
		m_curr_fov_degrees = player->m_zoom_fov;
	} else {
		m_curr_fov_degrees = m_fov_setting;
	}
	if (!std::isfinite(m_curr_fov_degrees))
		m_curr_fov_degrees = m_fov_setting;
	m_curr_fov_degrees = std::clamp(m_curr_fov_degrees, 1.0f, 160.0f);

	const v2u32 window = windowSize();
	m_aspect = window.Y > 0 ? (f32)window.X / (f32)window.Y : 1.0f;
	if (!(m_aspect > 0.0f))
		m_aspect = 1.0f;
	m_fov_y = m_curr_fov_degrees / k_camera_degrees *
			std::clamp(std::sqrt(1.6f / m_aspect), 1.0f, 1.4f);
	m_fov_x = 2.0f * std::atan(std::tan(m_fov_y * 0.5f) * m_aspect);
	m_camera_node->setAspectRatio(m_aspect);
	m_camera_node->setFOV(m_fov_y);

	if (m_arm_inertia)
		updateArmInertia(player->getYaw());
	m_light_color = player->light_color;
	placeWieldedItem(tool_reload_ratio);

	// How far to see: a narrow zoom sees farther.
	s16 range = 200;
	std::string range_text;
	if (camera_setting_text("viewing_range", &range_text))
		range = (s16)std::clamp(std::atoi(range_text.c_str()), -32768, 32767);
	m_camera_node->setNearValue(1.0f);
	range = adjustDist(range, getFovMax());
	m_draw_control.view_range = std::min<f32>(range, 6000.0f);
	m_camera_node->setFarValue(m_draw_control.unlimited_range
					? 100000.0f
					: std::max(m_draw_control.view_range, 2000.0f) * k_camera_bs);
	m_camera_node->updateMatrices();

	// Bobbing runs while walking or climbing, not while flying.
	const v3f v = player->getSpeed();
	const f32 speed_xz = std::sqrt(v.X * v.X + v.Z * v.Z);
	const bool walking = (speed_xz > 10.0f && (player->touching_ground || player->in_liquid)) ||
			(speed_xz <= 10.0f && player->swimming_vertical && player->in_liquid);
	const bool climbing = std::fabs(v.Y) > 10.0f && player->is_climbing;
	const bool flying = camera_setting_bool("free_move", false) && hasPrivilege("fly");
	if ((walking || climbing) && !flying) {
		m_view_bobbing_state = 1;
		const f32 speed = v.getLength();
		m_view_bobbing_speed = std::isfinite(speed) ? std::min(speed, 70.0f) : 70.0f;
	} else if (m_view_bobbing_state == 1) {
		m_view_bobbing_state = 2;
		m_view_bobbing_speed = 60.0f;
	}
}

void Camera::updateArmInertia(f32 yaw)
{
	const f32 dir_y = m_camera_direction.Y;
	m_cam_vel.X = std::fabs(std::clamp(m_last_cam_pos.X - yaw, -100.0f, 100.0f) / 0.016f) * 0.01f;
	m_cam_vel.Y = std::fabs((m_last_cam_pos.Y - dir_y) / 0.016f);
	const f32 gx = std::fabs(k_wield_rest.X - m_wield_offset.X);
	const f32 gy = std::fabs(k_wield_rest.Y - m_wield_offset.Y);

	if (m_cam_vel.X > 1.0f || m_cam_vel.Y > 1.0f) {
		// The view turns: the arm lags behind it.
		if (m_cam_vel.X > 1.0f) {
			m_cam_vel_old.X = std::max(m_cam_vel_old.X, m_cam_vel.X);
			const f32 acc = 0.12f * (m_cam_vel.X - 0.1f * gx);
			m_wield_offset.X += m_last_cam_pos.X < yaw ? acc : -acc;
			m_last_cam_pos.X = yaw;
			m_wield_offset.X = std::clamp(m_wield_offset.X, 51.5f, 58.5f);
		}
		if (m_cam_vel.Y > 1.0f) {
			m_cam_vel_old.Y = std::max(m_cam_vel_old.Y, m_cam_vel.Y);
			const f32 acc = 0.12f * (m_cam_vel.Y - 0.1f * gy);
			m_wield_offset.Y += m_last_cam_pos.Y > dir_y ? acc : -acc;
			m_last_cam_pos.Y = dir_y;
			m_wield_offset.Y = std::clamp(m_wield_offset.Y, -40.0f, -30.0f);
		}
		const f32 x = std::fabs(m_wield_offset.X - k_wield_rest.X);
		const f32 y = std::fabs(m_wield_offset.Y - k_wield_rest.Y);
		const f32 largest = std::max(x, y);
		m_arm_dir = largest > 0.0f ? v2f(x / largest, y / largest) : v2f(0.0f, 0.0f);
	} else {
		// The arm returns to rest.
		const f32 dec_x = 0.35f * std::min(15.0f, m_cam_vel_old.X) * (2.0f - m_arm_dir.X) * gx / 20.0f;
		const f32 dec_y = 0.25f * std::min(15.0f, m_cam_vel_old.Y) * (2.0f - m_arm_dir.Y) * gy / 15.0f;
		if (gx < 0.1f)
			m_cam_vel_old.X = 0.0f;
		if (gy < 0.1f)
			m_cam_vel_old.Y = 0.0f;
		m_wield_offset.X += m_wield_offset.X > k_wield_rest.X ? -dec_x : dec_x;
		m_wield_offset.Y += m_wield_offset.Y > k_wield_rest.Y ? -dec_y : dec_y;
	}
	// A yaw or look that is not a number must not stick in the arm.
	if (!std::isfinite(m_wield_offset.X) || !std::isfinite(m_wield_offset.Y)) {
		m_wield_offset = k_wield_rest;
		m_cam_vel_old = v2f(0.0f, 0.0f);
		m_last_cam_pos = v2f(0.0f, 0.0f);
	}
}

void Camera::placeWieldedItem(f32 tool_reload_ratio)
{
	v3f position(m_wield_offset.X,
			m_wield_offset.Y + std::fabs(m_wield_change_timer) * 320.0f - 40.0f, 65.0f);
	v3f rotation(-100.0f, 120.0f, -100.0f);

	if (m_digging_anim < 0.05f || m_digging_anim > 0.5f) {
		// The reload recoil fades as the tool recharges.
		const f32 frac = m_digging_anim > 0.5f ? 2.0f * (m_digging_anim - 0.5f) : 1.0f;
		const f32 r = 2.0f * wield_ease(std::sqrt(1.0f - tool_reload_ratio) * 0.5f);
		position.X -= frac * 35.0f * std::pow(r, 1.1f);
		position.Y -= frac * 25.0f * std::pow(r, 1.7f);
		rotation.Y += frac * 70.0f * std::pow(r, 1.4f);
	}
	if (m_digging_button != -1) {
		const f32 d = m_digging_anim;
		position.X -= 50.0f * std::sin(std::pow(d, 0.8f) * k_camera_pi);
		position.Y += 24.0f * std::sin(1.8f * d * k_camera_pi);
		position.Z += 12.5f;
		const core::quaternion from = quaternion_of_degrees(rotation);
		const core::quaternion to = quaternion_of_degrees(v3f(80.0f, 30.0f, 100.0f));
		rotation = degrees_of_quaternion(wield_slerp(from, to, std::sin(d * k_camera_pi)));
	} else {
		const f32 b = phase_fraction(m_view_bobbing_anim);
		position.X -= 3.0f * std::sin(2.0f * k_camera_pi * b);
		position.Y += 3.0f * std::sin(k_camera_pi * phase_fraction(2.0f * b));
	}

	if (!m_wield_node)
		return;
	m_wield_node->setPosition(position);
	m_wield_node->setRotation(rotation);
	m_wield_node->setLightColorAndAnimation(m_light_color, animationTime());
}

/*
	Animations
*/

void Camera::putEvent(u8 type)
{
	ClientEnvironmentHost *host = m_env ? m_env->getHost() : nullptr;
	if (ZmEventManager *events = host ? host->getEventManager() : nullptr)
		events->put(new SimpleTriggerEvent(type));
}

void Camera::showWieldItem(const ItemStack &item)
{
	if (!m_wield_node)
		return;
	m_wield_node->setItem(item, m_client, true);
	m_wield_node->setLightColorAndAnimation(m_light_color, animationTime());
}

void Camera::step(f32 dtime)
{
	if (!std::isfinite(dtime) || dtime < 0.0f)
		return;

	// The dip: the new item appears once the old one is out of sight.
	const f32 was_timer = m_wield_change_timer;
	m_wield_change_timer = std::min(was_timer + dtime, 0.125f);
	if (was_timer < 0.0f && m_wield_change_timer >= 0.0f)
		showWieldItem(m_wield_item_next);

	if (m_view_bobbing_state != 0) {
		const f32 offset = dtime * m_view_bobbing_speed * 0.03f;
		f32 &anim = m_view_bobbing_anim;
		if (m_view_bobbing_state == 2) {
			// Stopping: the head settles at the nearest neutral point.
			if (anim < 0.25f)
				anim -= offset;
			else if (anim > 0.75f)
				anim += offset;
			else if (anim < 0.5f)
				anim = std::min(anim + offset, 0.5f);
			else
				anim = std::max(anim - offset, 0.5f);
			if (anim <= 0.0f || anim >= 1.0f || std::fabs(anim - 0.5f) < 0.01f) {
				anim = 0.0f;
				m_view_bobbing_state = 0;
			}
		} else {
			const f32 was = anim;
			anim = phase_fraction(was + offset);
			const bool crossed_up = was < 0.5f && anim >= 0.5f;
			const bool crossed_down = was > 0.5f && anim <= 0.5f;
			if (was == 0.0f || crossed_up || crossed_down)
				putEvent(GAME_EVENT_VIEW_BOBBING_STEP);
		}
	}

	if (m_digging_button != -1) {
		const f32 was = m_digging_anim;
		m_digging_anim = was + dtime * 3.5f;
		if (m_digging_anim >= 1.0f) {
			m_digging_anim = 0.0f;
			m_digging_button = -1;
		} else if (was < 0.15f && m_digging_anim >= 0.15f) {
			if (m_digging_button == 0)
				putEvent(GAME_EVENT_CAMERA_PUNCH_LEFT);
			else if (m_digging_button == 1)
				putEvent(GAME_EVENT_CAMERA_PUNCH_RIGHT);
		}
	}
}

void Camera::setDigging(s32 button)
{
	if (button == 1) {
		m_digging_anim = 0.0f;
		m_digging_button = 1;
	} else if (m_digging_button == -1) {
		m_digging_button = button;
	}
}

void Camera::wield(const ItemStack &item, bool animate)
{
	if (item.name == m_wield_item_next.name && item.metadata == m_wield_item_next.metadata)
		return;
	m_wield_item_next = item;
	if (animate) {
		if (m_wield_change_timer > 0.0f)
			m_wield_change_timer = -m_wield_change_timer;
		else if (m_wield_change_timer == 0.0f)
			m_wield_change_timer = -0.001f;
	} else {
		showWieldItem(item);
	}
}

void Camera::drawWieldedTool(core::matrix4 *translation)
{
	video::IVideoDriver *driver = m_wield_scene_manager->getVideoDriver();
	// Over the world: only the depth is cleared.
	driver->clearBuffers(video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0);

	engine::scene::ICameraSceneNode *camera = m_wield_scene_manager->getActiveCamera();
	if (!camera)
		return;
	camera->setAspectRatio(m_camera_node->getAspectRatio());
	camera->setFOV(72.0f / k_camera_degrees);
	camera->setNearValue(10.0f);
	camera->setFarValue(1000.0f);
	if (translation) {
		const v3f from = camera->getAbsolutePosition();
		const v3f focus = from + (camera->getTarget() - from).normalize();
		const core::matrix4 moved = camera->getAbsoluteTransformation() * (*translation);
		camera->setPosition(moved.getTranslation());
		camera->updateAbsolutePosition();
		camera->setTarget(focus);
	}
	m_wield_scene_manager->drawAll();
}

/*
	Name tags
*/

Nametag *Camera::addNametag(const Nametag &tag)
{
	m_nametags.push_back(new Nametag(tag));
	return m_nametags.back();
}

void Camera::removeNametag(Nametag *tag)
{
	auto it = std::find(m_nametags.begin(), m_nametags.end(), tag);
	if (it == m_nametags.end()) {
		infostream << "Camera: removeNametag(): the tag is not in the list, ignored" << std::endl;
		return;
	}
	m_nametags.erase(it);
	delete tag;
}

std::wstring strip_colour_escapes(std::wstring_view text)
{
	std::wstring out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] != L'\x1b') {
			out += text[i];
			continue;
		}
		if (++i >= text.size())
			break;
		if (text[i] != L'(')
			continue;
		// ESC "(" ... ")": a backslash lets a ")" stay inside.
		for (++i; i < text.size() && text[i] != L')'; i++) {
			if (text[i] == L'\\')
				i++;
		}
	}
	return out;
}

u32 nametag_font_size(const Nametag &tag, f32 w, f32 scale)
{
	f64 size;
	if (tag.scale_z) {
		const f64 base = tag.font_size ? *tag.font_size : 51.0;
		size = std::round(base * 40.0 / (std::max(0.0, (f64)w - 30.0) + 40.0) * scale);
	} else {
		size = std::floor((tag.font_size ? *tag.font_size : 16.0) * scale + 0.5);
	}
	if (!(size >= 2.0))
		return 0;
	u32 s = (u32)std::min(size, 256.0);
	// Few sizes, so few fonts: coarser steps for larger text.
	if (s > 128)
		s -= s % 8;
	else if (s > 64)
		s -= s % 4;
	else if (s > 32)
		s -= s % 2;
	return s;
}

void Camera::drawNametags()
{
	if (!m_fonts || m_nametags.empty())
		return;
	video::IVideoDriver *driver = m_camera_node->getSceneManager()->getVideoDriver();
	const core::matrix4 m =
			m_camera_node->getProjectionMatrix() * m_camera_node->getViewMatrix();
	const core::dimension2d<u32> screen = driver->getScreenSize();
	const f32 scale = m_fonts->getDefaultFontSize() / 16.0f;

	for (const Nametag *tag : m_nametags) {
		if (!tag->parent_node)
			continue;
		const v3f p = tag->parent_node->getAbsolutePosition() + tag->pos * k_camera_bs;
		const f32 x = m[0] * p.X + m[4] * p.Y + m[8] * p.Z + m[12];
		const f32 y = m[1] * p.X + m[5] * p.Y + m[9] * p.Z + m[13];
		const f32 w = m[3] * p.X + m[7] * p.Y + m[11] * p.Z + m[15];
		if (!(w > 0.0f))
			continue;

		const u32 size = nametag_font_size(*tag, w, scale);
		if (size == 0)
			continue;
		engine::gui::IGUIFont *font = m_fonts->getFont(size);
		if (!font)
			continue;

		const std::wstring text = translate_string(utf8_to_wide(tag->text));
		const std::wstring measured = strip_colour_escapes(text);
		const core::dimension2d<u32> dim = font->getDimension(measured.c_str());
		const f64 sx = (0.5 * x / w + 0.5) * screen.Width - dim.Width / 2.0;
		const f64 sy = (0.5 - 0.5 * y / w) * screen.Height - dim.Height / 2.0;
		// Far off screen: nothing to see, and no integer overflow.
		constexpr f64 k_limit = 1 << 24;
		if (!(std::fabs(sx) < k_limit && std::fabs(sy) < k_limit))
			continue;
		const s32 left = (s32)sx, top = (s32)sy;
		const s32 width = (s32)std::min<u32>(dim.Width, 1 << 24);
		const s32 height = (s32)std::min<u32>(dim.Height, 1 << 24);

		std::optional<video::SColor> background = tag->bgcolor;
		if (!background && m_show_nametag_backgrounds) {
			const video::SColor c = tag->textcolor;
			const f32 luminance =
					0.3f * c.getRed() + 0.59f * c.getGreen() + 0.11f * c.getBlue();
			background = luminance > 186.0f ? video::SColor(50, 50, 50, 50)
						: video::SColor(50, 255, 255, 255);
		}
		if (background && background->getAlpha() != 0) {
			driver->draw2DRectangle(*background,
					core::rect<s32>(left - 2, top, left + width + 2, top + height));
		}
		font->draw(core::string<wchar_t>(text),
				core::rect<s32>(left, top, left + width, top + height), tag->textcolor,
				false, false, nullptr);
	}
}
