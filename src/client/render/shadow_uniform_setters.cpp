#include "client/render/shadow_uniform_setters.h"

#include "client/render/rendering_core.h"
#include "client/render/rendering_engine.h"
#include "client/render/shadow_renderer.h"
#include "engine/video/IVideoDriver.h"

namespace
{

// Our shaders' own programs: they draw the maps and sample none.
bool is_shadow_shader(const std::string &name)
{
	return name.size() >= 7 && name.compare(0, 7, "shadow/") == 0;
}

} // namespace

void shadow_transform_point(const core::matrix4 &m, v3f p, f32 out[4])
{
	for (u32 i = 0; i < 4; ++i)
		out[i] = p.X * m[i] + p.Y * m[4 + i] + p.Z * m[8 + i] + m[12 + i];
}

void ShadowUniformSetter::onSetUniforms(video::IMaterialRendererServices *services)
{
	ShadowRenderer *renderer = RenderingEngine::current_shadow_renderer();
	if (!renderer) {
		// Only the sampler's unit: left at 0 it would share the unit of an
		// array base texture, and the driver refuses to draw two sampler
		// kinds from one unit.
		const s32 unit = 3;
		m_sampler.set(&unit, services);
		return;
	}
	setUniformsFrom(*renderer, services);
}

void ShadowUniformSetter::setUniformsFrom(const ShadowRenderer &renderer,
		video::IMaterialRendererServices *services)
{
	const DirectionalLight &light = renderer.getDirectionalLight(0);

	const core::matrix4 view_proj = light.getProjectionMatrix() * light.getViewMatrix();
	m_view_proj.set(view_proj.pointer(), services);

	const v3f direction = light.getDirection();
	const f32 dir[3] = {direction.X, direction.Y, direction.Z};
	m_light_direction.set(dir, services);

	const f32 resolution = (f32)light.getMapResolution();
	m_resolution.set(&resolution, services);

	const f32 strength = renderer.strengthForShaders();
	m_strength.set(&strength, services);

	const video::SColor tint = renderer.getShadowTint();
	const f32 tint_rgb[3] = {tint.getRed() / 255.0f, tint.getGreen() / 255.0f,
			tint.getBlue() / 255.0f};
	m_tint.set(tint_rgb, services);

	const f32 time_of_day = renderer.getTimeOfDay();
	m_time_of_day.set(&time_of_day, services);

	const f32 far = light.getCurrentFar();
	m_far.set(&far, services);

	f32 camera[4];
	shadow_transform_point(view_proj, light.getPlayerPos(), camera);
	m_camera_pos.set(camera, services);

	const s32 unit = 3;
	m_sampler.set(&unit, services);

	const f32 bias0 = renderer.getPerspectiveBiasXY();
	const f32 bias1 = 1.0f - bias0 + 1e-5f;
	const f32 zbias = renderer.getPerspectiveBiasZ();
	m_bias0_v.set(&bias0, services);
	m_bias0_p.set(&bias0, services);
	m_bias1_v.set(&bias1, services);
	m_bias1_p.set(&bias1, services);
	m_zbias_v.set(&zbias, services);
	m_zbias_p.set(&zbias, services);

	const std::optional<v3f> &held = renderer.heldItemShadowPoint();
	const f32 held_point[4] = {held ? held->X : 0.0f, held ? held->Y : 0.0f,
			held ? held->Z : 0.0f, held ? 1.0f : 0.0f};
	m_held_point.set(held_point, services);
}

IShaderUniformSetter *ShadowUniformSetterFactory::create(const std::string &name)
{
	if (is_shadow_shader(name))
		return nullptr;
	return new ShadowUniformSetter();
}

void ShadowDepthUniformSetter::onSetUniforms(video::IMaterialRendererServices *services)
{
	video::IVideoDriver *driver = services->getVideoDriver();
	const core::matrix4 view_proj =
			driver->getTransform(video::ETS_PROJECTION) * driver->getTransform(video::ETS_VIEW);

	f32 camera[4];
	shadow_transform_point(view_proj, camera_pos, camera);

	const core::matrix4 light_mvp = view_proj * driver->getTransform(video::ETS_WORLD);
	m_light_transform.set(light_mvp.pointer(), services);
	m_map_resolution.set(&map_resolution, services);
	m_max_far.set(&max_far, services);
	const s32 colour_unit = 0;
	m_colour_sampler.set(&colour_unit, services);
	m_bias0.set(&bias_xy, services);
	const f32 bias1 = 1.0f - bias_xy + 1e-5f;
	m_bias1.set(&bias1, services);
	m_zbias.set(&bias_z, services);
	m_camera_pos.set(camera, services);
}

void ShadowScreenQuadUniformSetter::onSetUniforms(video::IMaterialRendererServices *services)
{
	const s32 units[3] = {0, 1, 2};
	m_map_unit.set(&units[0], services);
	m_coloured_unit.set(&units[1], services);
	m_dynamic_unit.set(&units[2], services);
}

ShadowScreenQuad::ShadowScreenQuad()
{
	const video::SColor none(0);
	m_vertices[0] = video::S3DVertex(-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, none, 0.0f, 1.0f);
	m_vertices[1] = video::S3DVertex(-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, none, 0.0f, 0.0f);
	m_vertices[2] = video::S3DVertex(1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, none, 1.0f, 0.0f);
	m_vertices[3] = video::S3DVertex(1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, none, 1.0f, 1.0f);
	m_vertices[4] = video::S3DVertex(-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, none, 0.0f, 1.0f);
	m_vertices[5] = video::S3DVertex(1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, none, 1.0f, 0.0f);
}

void ShadowScreenQuad::render(video::IVideoDriver *driver)
{
	static const u16 indices[6] = {0, 1, 2, 3, 4, 5};
	driver->setMaterial(m_material);
	driver->setTransform(video::ETS_WORLD, core::matrix4());
	driver->drawVertexPrimitiveList(m_vertices, 6, indices, 2, video::EVT_STANDARD,
			scene::EPT_TRIANGLES, video::EIT_16BIT);
}
