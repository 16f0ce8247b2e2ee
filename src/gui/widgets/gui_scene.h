// The preview of one animated model in a menu: a scene of its own drawn
// through the viewport of the element's rectangle, with a camera that
// orbits the model. Dragging with the left button turns the view; the view
// may also turn by itself. The first frame with a model places the camera
// at the distance where the model fills the rectangle.
#pragma once

#include <array>
#include <functional>

#include "engine/gui/IGUIElement.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/style_spec.h"

class IWritableShaderSource;

class GUIScene : public gui::IGUIElement
{
public:
	// smgr: the scene manager the preview's own scene is made from;
	// shader_source fetches the model shader (null: the meshes keep
	// their own materials).
	GUIScene(gui::IGUIEnvironment *env, scene::ISceneManager *smgr, gui::IGUIElement *parent,
			IWritableShaderSource *shader_source, core::rect<s32> rect, s32 id = -1);
	~GUIScene() override;

	// Replaces the shown model; null, a mesh without buffers or one whose
	// box is not finite shows none and returns null.
	scene::AnimatedMeshSceneNode *setMesh(scene::IAnimatedMesh *mesh = nullptr);
	// Textures the material of that index with the model shader and
	// nearest filtering; an index past the materials changes nothing.
	void setTexture(u32 index, video::ITexture *texture);
	// The default state's "noclip" and "bgcolor".
	void setStyles(const std::array<StyleSpec, StyleSpec::NUM_STATES> &styles);
	// Frames and speeds that are not finite are refused with a warning.
	void setFrameLoop(f32 begin, f32 end);
	// Throws std::out_of_range until a frame loop was set.
	void setAnimationSpeed(f32 speed);
	// Pitch (X), yaw (Y) and roll (Z) in degrees; the pitch is kept within
	// 60 degrees of the horizontal plane. Angles that are not finite are
	// refused.
	void setCameraRotation(core::vector3d<f32> rot);

	bool OnEvent(const SEvent &event) override;
	void draw() override;

	// Set by the creator before the first draw.
	void setInitialRotation(core::vector2d<f32> rot) { m_initial_rotation = rot; }
	void enableContinuousRotation(bool enable) { m_autorot = enable; }
	void enableMouseControl(bool enable) { m_mouse_ctrl = enable; }

	// Pitch and yaw in [0, 360) of the camera seen from the target.
	core::vector3d<f32> getCameraRotation() const;
	f32 getCameraDistance() const { return m_cam_distance; }
	video::SColor getBackgroundColor() const { return m_bgcolor; }
	s32 getMaterialType() const { return m_material_type; }
	scene::ICameraSceneNode *getCamera() const { return m_cam; }
	scene::ISceneManager *getSceneManager() const { return m_smgr; }
	scene::AnimatedMeshSceneNode *getMeshNode() const { return m_mesh; }
	// The milliseconds clock; tests drive it by hand.
	void setClock(std::function<u64()> clock) { m_clock = std::move(clock); }

	// The pitch limit alone, for a pitch in [0, 360).
	static f32 limitPitch(f32 pitch);
	// Pitch and yaw in degrees of a direction, each in [0, 360).
	static core::vector3d<f32> angleOfDirection(const core::vector3d<f32> &dir);

private:
	void calcOptimalDistance();
	void updateTargetPos();
	void updateCamera(scene::ISceneNode *target);
	void rotateCamera(const core::vector3d<f32> &delta);

	scene::ISceneManager *m_smgr = nullptr;
	video::IVideoDriver *m_driver = nullptr;
	scene::ICameraSceneNode *m_cam = nullptr;
	scene::ISceneNode *m_target = nullptr;
	scene::AnimatedMeshSceneNode *m_mesh = nullptr;

	s32 m_material_type = -1;
	f32 m_cam_distance = 50.f;
	u64 m_last_time = 0;

	core::vector3d<f32> m_cam_pos;
	core::vector3d<f32> m_target_pos;
	core::vector3d<f32> m_last_target_pos;
	core::vector2d<f32> m_curr_pos;
	core::vector2d<f32> m_last_pos;
	core::vector2d<f32> m_initial_rotation;

	bool m_mouse_ctrl = true;
	bool m_update_cam = false;
	bool m_autorot = false;
	bool m_initial_rotation_pending = true;
	video::SColor m_bgcolor = 0;

	std::function<u64()> m_clock;
};
