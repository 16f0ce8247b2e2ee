#include "gui/widgets/gui_scene.h"

#include <cmath>

#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/colorstring.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/gui_element_types.h"
#include "engine/scene/IAnimatedMesh.h"

namespace
{

constexpr f32 k_scene_deg_to_rad = 0.017453292f;
constexpr f32 k_scene_rad_to_deg = 57.29577951f;

bool isFiniteVector(const core::vector3d<f32> &v)
{
	return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

f32 wrapDegrees360(f32 angle)
{
	if (angle < 0.f)
		angle += 360.f;
	if (angle >= 360.f)
		angle -= 360.f;
	return angle;
}

} // namespace

GUIScene::GUIScene(gui::IGUIEnvironment *env, scene::ISceneManager *smgr, gui::IGUIElement *parent,
		IWritableShaderSource *shader_source, core::rect<s32> rect, s32 id) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, rect),
		m_clock([] { return porting::getTimeMs(); })
{
	m_driver = env->getVideoDriver();
	m_smgr = smgr->createNewSceneManager(false);

	m_cam = m_smgr->addCameraSceneNode(nullptr, core::vector3d<f32>(0.f, 0.f, -100.f),
			core::vector3d<f32>(0.f, 0.f, 0.f), -1, true);
	m_cam->setFOV(0.5235988f);

	if (shader_source) {
		ShaderConstants constants;
		ShaderFeatures features;
		features.array_texture = false;
		features.skinning = true;
		// The joint slots come from the window's driver; a preview drawn
		// without the rendering engine (the menu's own tests) skins on the
		// processor.
		if (RenderingEngine::exists())
			features.setConstants(constants);
		const u32 shader_id = shader_source->getShader("fs_model_shader", constants,
				video::EMT_TRANSPARENT_ALPHA_CHANNEL);
		m_material_type = shader_source->getShaderInfo(shader_id).material;
	}
}

GUIScene::~GUIScene()
{
	setMesh(nullptr);
	m_smgr->drop();
}

scene::AnimatedMeshSceneNode *GUIScene::setMesh(scene::IAnimatedMesh *mesh)
{
	if (m_mesh) {
		m_mesh->remove();
		m_mesh = nullptr;
	}
	if (!mesh)
		return nullptr;
	// A model the server sent that holds nothing drawable, or whose box
	// would make the camera distance NaN, is not shown.
	if (mesh->getMeshBufferCount() == 0) {
		warningstream << "GUIScene: the model has no mesh buffers; nothing shown" << std::endl;
		return nullptr;
	}
	const core::aabbox3d<f32> &mesh_box = mesh->getBoundingBox();
	if (!isFiniteVector(mesh_box.MinEdge) || !isFiniteVector(mesh_box.MaxEdge)) {
		warningstream << "GUIScene: the model's bounding box is not finite; nothing shown" << std::endl;
		return nullptr;
	}

	m_mesh = m_smgr->addAnimatedMeshSceneNode(mesh);
	if (!m_mesh)
		return nullptr;
	const core::aabbox3d<f32> &box = m_mesh->getBoundingBox();
	if (!isFiniteVector(box.MinEdge) || !isFiniteVector(box.MaxEdge)) {
		m_mesh->remove();
		m_mesh = nullptr;
		warningstream << "GUIScene: the model's bounding box is not finite; nothing shown" << std::endl;
		return nullptr;
	}
	m_mesh->setPosition(-(box.MinEdge + box.MaxEdge) * 0.5f);
	m_mesh->animateJoints();
	return m_mesh;
}

void GUIScene::setTexture(u32 index, video::ITexture *texture)
{
	if (!m_mesh || index >= m_mesh->getMaterialCount())
		return;
	video::SMaterial &material = m_mesh->getMaterial(index);
	// Without the model shader the material keeps its own type.
	if (m_material_type >= 0)
		material.MaterialType = m_material_type;
	material.setTexture(0, texture);
	material.Layers[0].MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
	material.Layers[0].MagFilter = video::ETMAGF_NEAREST;
	material.DepthWrite = video::EZW_AUTO;
	material.BackfaceCulling = false;
	material.FogEnable = false;
}

void GUIScene::setStyles(const std::array<StyleSpec, StyleSpec::NUM_STATES> &styles)
{
	const StyleSpec &style = styles[StyleSpec::STATE_DEFAULT];
	setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	updateAbsolutePosition();
	const std::string bgcolor = style.get(StyleSpec::BGCOLOR, "");
	if (!bgcolor.empty())
		parseColorString(bgcolor, m_bgcolor, false, 0xff);
}

void GUIScene::setFrameLoop(f32 begin, f32 end)
{
	if (!m_mesh)
		return;
	if (!std::isfinite(begin) || !std::isfinite(end)) {
		warningstream << "GUIScene: animation frame range " << begin << ", " << end
					  << " is not finite; ignored" << std::endl;
		return;
	}
	scene::TrackAnimSpec &track = m_mesh->getTracks()[0];
	track.min_frame = std::max(0.f, std::min(begin, end));
	track.max_frame = std::max(0.f, std::max(begin, end));
	track.frame = track.speed >= 0.f ? begin : end;
}

void GUIScene::setAnimationSpeed(f32 speed)
{
	if (!m_mesh)
		return;
	scene::TrackAnimSpec &track = m_mesh->getTracks().at(0);
	if (!std::isfinite(speed)) {
		warningstream << "GUIScene: animation speed " << speed << " is not finite; ignored" << std::endl;
		return;
	}
	track.speed = speed;
}

f32 GUIScene::limitPitch(f32 pitch)
{
	if (pitch < 90.f) {
		if (pitch > 60.f)
			return 60.f;
	} else if (pitch < 300.f) {
		return 300.f;
	}
	return pitch;
}

core::vector3d<f32> GUIScene::angleOfDirection(const core::vector3d<f32> &dir)
{
	const f32 yaw = std::atan2(dir.X, dir.Z) * k_scene_rad_to_deg;
	const f32 horizontal = std::sqrt(dir.X * dir.X + dir.Z * dir.Z);
	const f32 pitch = std::atan2(horizontal, dir.Y) * k_scene_rad_to_deg - 90.f;
	return core::vector3d<f32>(wrapDegrees360(pitch), wrapDegrees360(yaw), 0.f);
}

core::vector3d<f32> GUIScene::getCameraRotation() const
{
	return angleOfDirection(m_cam_pos - m_target_pos);
}

void GUIScene::setCameraRotation(core::vector3d<f32> rot)
{
	if (!isFiniteVector(rot)) {
		warningstream << "GUIScene: camera rotation is not finite; ignored" << std::endl;
		return;
	}
	rot.X = limitPitch(rot.X);
	core::matrix4 matrix;
	matrix.setRotationRadians(rot * k_scene_deg_to_rad);
	core::vector3d<f32> offset(0.f, 0.f, m_cam_distance);
	matrix.rotateVect(offset);
	m_cam_pos = m_target_pos + offset;
	m_cam->setPosition(m_cam_pos);
	m_update_cam = false;
}

void GUIScene::rotateCamera(const core::vector3d<f32> &delta)
{
	setCameraRotation(getCameraRotation() + delta);
}

bool GUIScene::OnEvent(const SEvent &event)
{
	if (m_mouse_ctrl && event.EventType == EET_MOUSE_INPUT_EVENT) {
		const SEvent::SMouseInput &mouse = event.MouseInput;
		if (mouse.EventKind == EMIE_LMOUSE_PRESSED_DOWN) {
			m_last_pos = core::vector2d<f32>((f32)mouse.X, (f32)mouse.Y);
			return true;
		}
		if (mouse.EventKind == EMIE_MOUSE_MOVED && mouse.isLeftPressed()) {
			m_curr_pos = core::vector2d<f32>((f32)mouse.X, (f32)mouse.Y);
			rotateCamera(core::vector3d<f32>(
					m_last_pos.Y - m_curr_pos.Y, m_curr_pos.X - m_last_pos.X, 0.f));
			m_last_pos = m_curr_pos;
			return true;
		}
	}
	return Parent ? Parent->OnEvent(event) : false;
}

void GUIScene::calcOptimalDistance()
{
	const core::aabbox3d<f32> box = m_mesh->getBoundingBox();
	const core::vector3d<f32> extent = box.MaxEdge - box.MinEdge;
	const f32 width = std::max(extent.X, extent.Z);
	const f32 height = extent.Y;

	m_cam->updateMatrices();
	const scene::SViewFrustum *frustum = m_cam->getViewFrustum();
	const core::vector3d<f32> far_left_up = frustum->getFarLeftUp();
	const core::vector3d<f32> far_right_up = frustum->getFarRightUp();
	const core::vector3d<f32> far_left_down = frustum->getFarLeftDown();
	const f32 far_value = m_cam->getFarValue();

	const core::rect<s32> rect = getAbsolutePosition();
	const f32 w = (f32)rect.getWidth();
	const f32 h = (f32)rect.getHeight();
	f32 size, frustum_extent;
	if (h / height > w / width) {
		size = width;
		frustum_extent = far_left_up.getDistanceFrom(far_right_up);
	} else {
		size = height;
		frustum_extent = far_left_up.getDistanceFrom(far_left_down);
	}
	const f32 distance = width * 0.5f + size / (frustum_extent / far_value);
	// A flat or empty model, or an element without area, keeps the
	// default distance rather than one of zero or NaN.
	if (std::isfinite(distance) && distance > 0.f)
		m_cam_distance = distance;
	else
		warningstream << "GUIScene: no camera distance fits the model; keeping " << m_cam_distance
					  << std::endl;
}

void GUIScene::updateTargetPos()
{
	m_last_target_pos = m_target_pos;
	m_target->updateAbsolutePosition();
	m_target_pos = m_target->getAbsolutePosition();
}

void GUIScene::updateCamera(scene::ISceneNode *target)
{
	m_target = target;
	updateTargetPos();
	m_last_target_pos = m_target_pos;
	m_cam_pos = m_cam->getPosition();
	m_update_cam = true;
	core::vector3d<f32> rot = getCameraRotation();
	rot.Z = 0.f;
	setCameraRotation(rot);
	m_cam->bindTargetAndRotation(true);
}

void GUIScene::draw()
{
	const core::rect<s32> clip = getAbsoluteClippingRect();
	// A preview without area, or a line one pixel thin (elements are at
	// least 1 x 1), has no room for a model: it draws nothing and keeps its
	// clock, so the first visible frame does not jump.
	if (clip.getWidth() < 2 || clip.getHeight() < 2)
		return;

	m_driver->clearBuffers(video::ECBF_DEPTH, video::SColor(0), 1.f);

	const u64 now = m_clock();
	const f32 turn_step = m_last_time != 0
			? (f32)(now > m_last_time ? now - m_last_time : m_last_time - now) * -0.03f
			: -0.f;
	m_last_time = now;

	const core::rect<s32> old_viewport = m_driver->getViewPort();
	m_driver->setViewPort(clip);

	if (m_bgcolor != video::SColor(0)) {
		gui::IGUISkin *skin = Environment->getSkin();
		if (skin)
			skin->draw3DSunkenPane(this, m_bgcolor, false, true,
					Environment->getRootGUIElement()->getAbsoluteClippingRect(), nullptr);
	}

	m_smgr->getActiveCamera()->setAspectRatio((f32)clip.getWidth() / (f32)clip.getHeight());

	if (!m_target) {
		updateCamera(m_smgr->addEmptySceneNode());
	}

	if (m_autorot) {
		const core::vector3d<f32> rot = getCameraRotation();
		setCameraRotation(core::vector3d<f32>(rot.X, rot.Y + turn_step, 0.f));
	}

	if (m_initial_rotation_pending && m_mesh) {
		core::vector3d<f32> rot = getCameraRotation();
		rot.X += m_initial_rotation.X;
		rot.Y += m_initial_rotation.Y;
		rot.Z = 0.f;
		setCameraRotation(rot);
		calcOptimalDistance();
		m_update_cam = true;
		m_initial_rotation_pending = false;
	}

	m_cam_pos = m_cam->getPosition();
	updateTargetPos();
	if (m_target_pos != m_last_target_pos)
		m_update_cam = true;

	if (m_update_cam) {
		core::vector3d<f32> dir = m_cam_pos - m_target_pos;
		if (dir.getLength() != 0.f)
			dir.normalize();
		m_cam_pos = m_target_pos + dir * m_cam_distance;
		const core::vector3d<f32> rot = getCameraRotation();
		if (limitPitch(rot.X) != rot.X)
			setCameraRotation(core::vector3d<f32>(rot.X, rot.Y, 0.f));
		m_cam->setPosition(m_cam_pos);
		m_cam->setTarget(m_target_pos);
		m_update_cam = false;
	}

	m_smgr->drawAll();
	m_driver->setViewPort(old_viewport);
}
