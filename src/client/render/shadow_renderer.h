// Dynamic shadows by shadow mapping from one directional light. Each frame,
// as the render pipeline's first step, the renderer draws the casting
// scene nodes (objects, the wielded item) into a dynamic shadow map, draws
// the map's blocks into the map shadow map spread over several frames, and
// composes both into the final shadow map that every registered node
// samples in texture layer 3.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/render/directional_light.h"
#include "client/render/shadow_caster_list.h"
#include "client/render/shadow_uniform_setters.h"
#include "engine/video/EColorFormat.h"

namespace engine
{
class EngineDevice;
namespace scene
{
class ISceneManager;
class ISceneNode;
} // namespace scene
namespace video
{
class ITexture;
class IVideoDriver;
} // namespace video
} // namespace engine

class ClientMap;
class IWritableShaderSource;

// 0: the node only receives shadows; any other value: it also casts them.
enum E_SHADOW_MODE : u8
{
	ESM_RECEIVE = 0,
	ESM_BOTH = 1,
};

struct NodeToApply
{
	scene::ISceneNode *node;
	E_SHADOW_MODE mode;
	bool unused = false;
};

// The settings the renderer reads once, after their clamps.
struct ShadowSettings
{
	f32 strength_gamma = 1.0f;
	f32 max_distance = 140.0f; // nodes
	u32 texture_size = 2048;
	bool use_32bit = true;
	bool colored = false;
	u8 update_frames = 16;

	// From g_settings. max_texture_size is the driver's limit (0: none known).
	static ShadowSettings read(u32 max_texture_size);
};

class ShadowRenderer : public IShadowCasterList
{
public:
	// map may be null (no map shadows); shaders may be null only where no
	// shader is ever built (the null driver).
	ShadowRenderer(EngineDevice *device, ClientMap *map, IWritableShaderSource *shaders);
	~ShadowRenderer() override;
	ShadowRenderer(const ShadowRenderer &) = delete;
	ShadowRenderer &operator=(const ShadowRenderer &) = delete;

	// Before any shader is built: receivers get the shadow uniforms.
	static void preInit(IWritableShaderSource *shaders);
	static bool isSupported(video::IVideoDriver *driver);

	DirectionalLight &getDirectionalLight(u32 index = 0) { return m_lights[index]; }
	const DirectionalLight &getDirectionalLight(u32 index = 0) const { return m_lights[index]; }
	size_t getDirectionalLightCount() const { return m_lights.size(); }
	f32 getMaxShadowFar() const;

	void setShadowIntensity(f32 intensity);
	f32 strengthForShaders() const { return m_enabled ? m_strength : 0.0f; }
	void setShadowTint(video::SColor color) { m_tint = color; }
	video::SColor getShadowTint() const { return m_tint; }
	void setTimeOfDay(f32 time_of_day) { m_time_of_day = time_of_day; }
	f32 getTimeOfDay() const { return m_time_of_day; }
	// The whole map shadow map is redrawn at the next update.
	void forceFullUpdate() { m_force_update = true; }
	f32 getPerspectiveBiasXY() const { return m_bias_xy; }
	f32 getPerspectiveBiasZ() const { return m_bias_z; }
	bool isActive() const { return m_enabled && m_final_texture != nullptr; }
	// Shadows are drawn this frame (the strength is above 0.01).
	bool isEnabled() const { return m_enabled; }

	// The game's per-frame call: the light from the sun or the moon
	// (direction it shines from, strength 0..1), its tint and the time of
	// day 0..1, and the camera the box is fitted around.
	void updateLight(const ShadowCameraView &camera, v3f sun_or_moon_direction, f32 intensity,
			video::SColor tint, f32 time_of_day);
	// The camera offset changed: refit now and redraw the whole map at the
	// next update.
	void updateCameraOffset(const ShadowCameraView &camera);

	// A node of another scene than the world's (the first-person hand in its
	// own small scene) only receives: its transform has no place in the
	// world, so its shadow would fall somewhere unrelated.
	void addNodeToShadowList(scene::ISceneNode *node, int mode) override;
	void removeNodeFromShadowList(scene::ISceneNode *node) override;
	size_t shadowNodeCount() const { return m_nodes.size(); }

	// Once per frame from the pipeline's shadow step; output is not used.
	void update(video::ITexture *output = nullptr);

	// While the first-person hand is drawn: the scene position the receivers
	// look their shadow up at (the player's eye, moved 0.6 nodes towards the
	// light), since the hand's own positions belong to its small scene.
	// Null: each surface's own place.
	void setHeldItemShadowPoint(const v3f *scene_position);
	const std::optional<v3f> &heldItemShadowPoint() const { return m_held_item_point; }
	void disable();
	void drawDebug() {}

	const ShadowSettings &settings() const { return m_settings; }
	video::ECOLOR_FORMAT depthFormat() const { return m_depth_format; }
	video::ECOLOR_FORMAT colorFormat() const { return m_colour_format; }
	video::ITexture *mapTexture() const { return m_map_texture; }
	video::ITexture *mapBackBuffer() const { return m_map_back_buffer; }
	video::ITexture *finalTexture() const { return m_final_texture; }
	video::ITexture *dynamicTexture() const { return m_dynamic_texture; }
	video::ITexture *coloredTexture() const { return m_coloured_texture; }
	u16 currentFrame() const { return m_current_frame; }

private:
	video::ITexture *makeTarget(const std::string &prefix, video::ECOLOR_FORMAT format);
	void renderShadowMap(video::ITexture *target, DirectionalLight &light, s32 pass);
	void drawCasters();
	void composeFinal();
	void setShadowLayer(video::ITexture *texture);
	void buildShaders();
	void dropTexture(video::ITexture *&texture);

	scene::ISceneManager *m_scene;
	video::IVideoDriver *m_driver;
	ClientMap *m_map;
	IWritableShaderSource *m_shaders;

	video::ITexture *m_map_texture = nullptr;
	video::ITexture *m_map_back_buffer = nullptr;
	video::ITexture *m_final_texture = nullptr;
	video::ITexture *m_dynamic_texture = nullptr;
	video::ITexture *m_coloured_texture = nullptr;

	std::vector<DirectionalLight> m_lights;
	std::vector<NodeToApply> m_nodes;

	ShadowSettings m_settings;
	f32 m_strength = 0.0f;
	video::SColor m_tint{0xFF000000};
	f32 m_time_of_day = 0.0f;
	bool m_enabled = false;
	bool m_supported = true;
	bool m_force_update = false;
	std::optional<v3f> m_held_item_point;
	// The light's box was fitted once (it is only fitted while enabled).
	bool m_light_fitted = false;
	// Wider than the frame count so that counting past a finished update
	// cannot wrap round and restart it.
	u16 m_current_frame = 0;
	f32 m_bias_xy = 0.8f;
	f32 m_bias_z = 0.5f;
	video::ECOLOR_FORMAT m_depth_format = video::ECF_R16F;
	video::ECOLOR_FORMAT m_colour_format = video::ECF_R16G16;

	s32 m_depth_shaders[2] = {-1, -1};
	s32 m_translucent_depth_shaders[2] = {-1, -1};
	std::vector<ShadowDepthUniformSetter *> m_depth_setters;
	std::unique_ptr<ShadowScreenQuad> m_screen_quad;

	friend std::unique_ptr<ShadowRenderer> createShadowRenderer(
			EngineDevice *, ClientMap *, IWritableShaderSource *);
};

// Null when enable_dynamic_shadows is off or the driver cannot draw them
// (then with the warning).
std::unique_ptr<ShadowRenderer> createShadowRenderer(
		EngineDevice *device, ClientMap *map, IWritableShaderSource *shaders);
