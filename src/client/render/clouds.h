// The cloud layer: a square grid of 64-node cells around the camera, each
// filled or empty by seeded value noise, drawn as flat quads or as boxes
// with shaded sides. The noise drifts with the wind; the mesh is rebuilt
// when the drift or the camera's cell asks for it, and the node is moved in
// between.
#pragma once

#include <atomic>
#include <string>

#include "base/system/types.h"
#include "client/mesh/vertex_light.h"
#include "engine/core/aabbox3d.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/SMaterial.h"
#include "world/objects/sky_params.h"

class IWritableShaderSource;
namespace engine::scene
{
class ISceneManager;
}

class Clouds : public scene::ISceneNode
{
public:
	// World units of a cloud cell's side.
	static constexpr f32 k_cell_size = 640.0f;

	// shader_source may be null: the clouds then draw with the driver's
	// built-in solid material. The node hangs under the scene manager's
	// root, which holds one reference to it.
	Clouds(scene::ISceneManager *smgr, IWritableShaderSource *shader_source, s32 id, u32 seed);
	~Clouds() override;
	Clouds(const Clouds &) = delete;
	Clouds &operator=(const Clouds &) = delete;

	// Reads enable_3d_clouds and cloud_radius and asks for a new mesh.
	void readSettings();

	void OnRegisterSceneNode() override;
	void render() override;
	const core::aabbox3d<f32> &getBoundingBox() const override { return m_box; }
	video::SMaterial &getMaterial(u32) override { return m_cloud_material; }
	u32 getMaterialCount() const override { return 1; }

	// Moves the noise with the wind; dtime in seconds.
	void step(f32 dtime);
	// The camera in absolute world units and the sky's cloud colour; sets
	// the tint and whether the camera is inside a cloud.
	void update(const v3f &camera_p, const LightColorF &color);

	// The server's cloud parameters; numbers that are not finite or out of
	// range are made usable first.
	void setCloudDensity(f32 density);
	void setBrightColor(video::SColor color) { m_params.color_bright = color; }
	void setAmbientColor(video::SColor color) { m_params.color_ambient = color; }
	void setShadowColor(video::SColor color);
	void setCloudHeight(f32 height);
	void setCloudThickness(f32 thickness);
	void setCloudSpeed(v2f speed);
	// The camera offset in nodes.
	void setEyeOffset(v3s16 offset);

	bool eyeInCloud() const { return m_eye_in_cloud; }
	video::SColor tintColor() const;

	// What the mesh and its settings are now, for the game's debug view
	// and the tests.
	const CloudParams &getParams() const { return m_params; }
	u16 getRadiusCells() const { return m_radius_cells; }
	bool isSolid() const;
	bool isMeshReady() const { return m_mesh_ready; }
	bool wantsSoftShading() const { return m_soft; }
	v2f getNoiseOrigin() const { return m_noise_origin; }
	// Mesh rebuilds so far.
	u32 getMeshBuilds() const { return m_mesh_builds; }
	const scene::CMeshBuffer<video::S3DVertex> &getBuffer() const { return *m_cloud_buffer; }
	// Whether the noise cell (x, z) holds a cloud.
	bool gridFilled(s32 x, s32 z) const;

private:
	static void settingChanged(const std::string &name, void *data);
	// Applies settings changed since the last frame; never mid-draw.
	void applyChangedSettings();
	void updateBox();
	void updateMesh(v2s16 center);

	video::SMaterial m_cloud_material;
	scene::CMeshBuffer<video::S3DVertex> *m_cloud_buffer = nullptr;
	v2f m_built_origin{0.0f, 0.0f};
	v2s16 m_built_center{0, 0};
	bool m_mesh_ready = false;
	core::aabbox3d<f32> m_box;
	v2f m_noise_origin{0.0f, 0.0f};
	u16 m_radius_cells = 12;
	u32 m_noise_seed;
	v3f m_eye_pos{0.0f, 0.0f, 0.0f};
	v3s16 m_eye_offset{0, 0, 0};
	bool m_eye_in_cloud = false;
	bool m_want_3d = true;
	bool m_soft = false;
	LightColorF m_tint{1.0f, 1.0f, 1.0f, 1.0f};
	CloudParams m_params;
	u32 m_mesh_builds = 0;
	// Raised by the settings callbacks, which may run on any thread.
	std::atomic<bool> m_settings_changed{false};
	bool m_callbacks_registered = false;
};
