// The player's view of the world: the scene nodes that follow the local
// player (feet, eyes, the world camera), the field of view and view range,
// the view animations (bobbing, the dig swing, the dip when the wielded
// item changes, arm inertia), the wielded item drawn in its own scene over
// the world, and the name tags of objects.
//
// The game owns one camera per game and, every frame, calls update() and
// then step(). The map draws through the MapCameraView side of it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "client/core/camera_fov.h"
#include "client/mesh/map_camera.h"
#include "engine/core/matrix4.h"
#include "engine/video/SColor.h"
#include "world/items/inventory.h"
#include "world/objects/remoteplayer.h"

namespace engine
{
namespace scene
{
class ICameraSceneNode;
class ISceneManager;
class ISceneNode;
} // namespace scene
namespace gui
{
class IGUIEnvironment;
class IGUIFont;
} // namespace gui
} // namespace engine

class Client;
class ClientEnvironment;
class LocalPlayer;
class RenderingEngine;
struct MapDrawControl;

// One object's name tag. The camera's list owns it from addNametag until
// removeNametag; its owner may change the fields in place.
struct Nametag
{
	// The tag follows this node's absolute position.
	engine::scene::ISceneNode *parent_node = nullptr;
	// UTF-8; may hold translation and colour escapes.
	std::string text;
	video::SColor textcolor{0xFFFFFFFF};
	// Absent: the default background (when the user wants backgrounds).
	std::optional<video::SColor> bgcolor;
	// Absent: 16, or 51 for a tag that shrinks with distance.
	std::optional<u32> font_size;
	// Offset from the parent node, in nodes.
	v3f pos;
	// The tag shrinks with distance.
	bool scale_z = false;
};

// The item in the player's hand as the camera drives it: a node in the
// camera's wield scene that shows one item stack.
class WieldedItemView
{
public:
	virtual ~WieldedItemView() = default;
	// check_wield_image: prefer the item's wield image to its inventory look.
	virtual void setItem(const ItemStack &item, Client *client, bool check_wield_image) = 0;
	virtual void setLightColorAndAnimation(video::SColor color, f32 animation_time) = 0;
	// In the wield scene's units; rotation in degrees.
	virtual void setPosition(v3f position) = 0;
	virtual void setRotation(v3f rotation) = 0;
};

// Makes the wielded item's node inside the wield scene (which owns the
// node; the view the factory returns only drives it).
using WieldedItemFactory =
		std::function<std::unique_ptr<WieldedItemView>(engine::scene::ISceneManager *wield_scene)>;

// The fonts name tags are drawn with.
class NametagFonts
{
public:
	virtual ~NametagFonts() = default;
	// The regular font of this pixel size with the user's default bold and
	// italic choice, server fonts allowed; null when there is none. Each
	// size asked for may create a font that stays cached.
	virtual engine::gui::IGUIFont *getFont(u32 size) = 0;
	// The user's regular font size: tags scale with it.
	virtual u32 getDefaultFontSize() const = 0;
};

// The GUI environment's built-in font at every size, until the program's
// font engine serves name tags.
class BuiltInNametagFonts : public NametagFonts
{
public:
	explicit BuiltInNametagFonts(engine::gui::IGUIEnvironment *guienv) : m_guienv(guienv) {}
	engine::gui::IGUIFont *getFont(u32 size) override;
	u32 getDefaultFontSize() const override { return 16; }

private:
	engine::gui::IGUIEnvironment *m_guienv;
};

// What the camera works with besides the player it follows.
struct CameraSetup
{
	// The world's scene; the camera's nodes go under its root.
	engine::scene::ISceneManager *scene = nullptr;
	// The map the third-person view stays out of, the privileges and the
	// event bus (through its host). May be null: nothing blocks the view.
	ClientEnvironment *env = nullptr;
	// Handed to the wielded item; the animation time comes from it. May be null.
	Client *client = nullptr;
	// The server's field-of-view override; null: the camera keeps its own.
	CameraFov *fov = nullptr;
	// Empty: no wielded item is shown.
	WieldedItemFactory make_wielded_item;
	// Null: name tags are not drawn.
	NametagFonts *fonts = nullptr;
	// The window's pixel size; empty: the rendering engine's.
	std::function<v2u32()> window_size;
};

class Camera : public MapCameraView
{
public:
	Camera(MapDrawControl &draw_control, const CameraSetup &setup);
	// The game's form: the client's scene, environment, field of view and
	// event bus; the camera becomes the client map's view until it goes.
	Camera(MapDrawControl &draw_control, Client *client, RenderingEngine *rendering_engine,
			WieldedItemFactory make_wielded_item, NametagFonts *fonts);
	~Camera() override;
	Camera(const Camera &) = delete;
	Camera &operator=(const Camera &) = delete;

	void readSettings();
	static void settingChangedCallback(const std::string &name, void *data);

	// Places the camera for this frame. tool_reload_ratio: time since the
	// last punch over the tool's full punch interval, at most 1.
	void update(LocalPlayer *player, f32 frametime, f32 tool_reload_ratio);
	// Advances the view animations and announces footsteps and punches.
	void step(f32 dtime);

	// The server changed the player's field-of-view override.
	void notifyFovChange(const LocalPlayer &player);
	// The scene origin follows the camera in steps of 200 nodes.
	void updateOffset();
	void toggleCameraMode();

	// Shows the item, after a dip when animate is set.
	void wield(const ItemStack &item, bool animate);
	// 0 dig (left) button, 1 place (right) button.
	void setDigging(s32 button);
	// translation, when given, moves the wield camera (stereo views).
	void drawWieldedTool(core::matrix4 *translation = nullptr);

	Nametag *addNametag(const Nametag &tag);
	// A tag not in the list is ignored.
	void removeNametag(Nametag *tag);
	void drawNametags();
	const std::vector<Nametag *> &getNametags() const { return m_nametags; }

	v3f getPosition() const { return m_camera_position; }
	v3f getDirection() const { return m_camera_direction; }
	v3s16 getOffset() const override { return m_camera_offset; }
	std::array<core::plane3d<f32>, 4> getFrustumCullPlanes() const override;
	v3f getHeadPosition() const;
	// Radians.
	f32 getFovX() const { return m_fov_x; }
	f32 getFovY() const { return m_fov_y; }
	f32 getFovMax() const { return std::max(m_fov_x, m_fov_y); }
	f32 getFovDegrees() const { return m_curr_fov_degrees; }
	f32 getAspect() const { return m_aspect; }
	CameraMode getCameraMode() const { return m_camera_mode; }
	void setCameraMode(CameraMode mode);
	// Client-side mods may store any mode number; the view treats an
	// unknown one as a third-person view and the toggle turns it into first.
	void storeCameraMode(u8 mode) { m_camera_mode = (CameraMode)mode; }
	engine::scene::ICameraSceneNode *getCameraNode() const { return m_camera_node; }
	engine::scene::ISceneManager *getWieldSceneManager() const { return m_wield_scene_manager; }

	// Animation state, for the game and for tests.
	f32 getViewBobbingAnim() const { return m_view_bobbing_anim; }
	s32 getViewBobbingState() const { return m_view_bobbing_state; }
	f32 getViewBobbingSpeed() const { return m_view_bobbing_speed; }
	f32 getDiggingAnim() const { return m_digging_anim; }
	s32 getDiggingButton() const { return m_digging_button; }
	f32 getWieldChangeTimer() const { return m_wield_change_timer; }
	v2f getWieldOffset() const { return m_wield_offset; }
	f32 getFovSetting() const { return m_fov_setting; }

	// For the game's state and the tests: put the bobbing in this state.
	void setViewBobbing(f32 anim, s32 state, f32 speed)
	{
		m_view_bobbing_anim = anim;
		m_view_bobbing_state = state;
		m_view_bobbing_speed = speed;
	}

private:
	void putEvent(u8 type);
	void showWieldItem(const ItemStack &item);
	bool hasPrivilege(const char *name) const;
	f32 animationTime() const;
	v2u32 windowSize() const;
	void updateArmInertia(f32 yaw);
	void placeWieldedItem(f32 tool_reload_ratio);

	engine::scene::ISceneNode *m_player_node = nullptr;
	engine::scene::ISceneNode *m_head_node = nullptr;
	engine::scene::ICameraSceneNode *m_camera_node = nullptr;
	engine::scene::ISceneManager *m_wield_scene_manager = nullptr;
	std::unique_ptr<WieldedItemView> m_wield_node;
	MapDrawControl &m_draw_control;
	Client *m_client = nullptr;
	ClientEnvironment *m_env = nullptr;
	NametagFonts *m_fonts = nullptr;
	std::function<v2u32()> m_window_size;
	// The camera registered itself as the client map's view.
	bool m_is_map_view = false;
	CameraFov m_own_fov;
	CameraFov *m_fov;

	f32 m_fov_setting = 72.0f;
	v3f m_camera_position;
	v3f m_camera_direction;
	v3s16 m_camera_offset;
	bool m_step_smoothing = false;
	f32 m_curr_fov_degrees = 0.0f;
	v2f m_wield_offset{55.0f, -35.0f};
	v2f m_arm_dir;
	v2f m_cam_vel;
	v2f m_cam_vel_old;
	v2f m_last_cam_pos;
	f32 m_aspect = 1.0f;
	f32 m_fov_x = 1.0f;
	f32 m_fov_y = 1.0f;
	f32 m_view_bobbing_anim = 0.0f;
	s32 m_view_bobbing_state = 0;
	f32 m_view_bobbing_speed = 0.0f;
	f32 m_digging_anim = 0.0f;
	s32 m_digging_button = -1;
	f32 m_wield_change_timer = 0.125f;
	ItemStack m_wield_item_next;
	CameraMode m_camera_mode = CAMERA_MODE_FIRST;
	f32 m_bobbing_amount = 1.0f;
	bool m_arm_inertia = true;
	std::vector<Nametag *> m_nametags;
	bool m_show_nametag_backgrounds = true;
	video::SColor m_light_color{0xFFFFFFFF};
};

// The pixel size a name tag is drawn at (0: not drawn): distance w in
// world units along the view, scale the user's font size over 16.
u32 nametag_font_size(const Nametag &tag, f32 w, f32 scale);

// Text with its colour escapes removed, as it is measured.
std::wstring strip_colour_escapes(std::wstring_view text);
