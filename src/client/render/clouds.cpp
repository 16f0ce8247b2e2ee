#include "client/render/clouds.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/render/shader_source.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "mapgen/noise.h"

namespace
{

constexpr f32 k_cloud_half_cell = Clouds::k_cell_size / 2.0f;
// Drift of the noise, in world units, after which the mesh is rebuilt.
constexpr f32 k_cloud_rebuild_drift = 50.0f;
constexpr f32 k_cloud_noise_scale = 0.32f;
constexpr f32 k_cloud_min_thickness = 0.01f;
constexpr f32 k_cloud_box_extent = 10000000.0f;
// Heights and thicknesses past the map's reach, and wind past any storm,
// only make numbers that break the drawing.
constexpr f32 k_cloud_height_limit = 31000.0f;
constexpr f32 k_cloud_thickness_limit = 10000.0f;
constexpr f32 k_cloud_speed_limit = 1000.0f;
// Above 1 every cell is filled; more says nothing new.
constexpr f32 k_cloud_density_limit = 2.0f;

const char *const k_cloud_settings[] = {"enable_3d_clouds", "cloud_radius", "soft_clouds"};

f32 cloud_finite_or(f32 v, f32 fallback)
{
	return std::isfinite(v) ? v : fallback;
}

// A bad number is the default; a huge one the limit.
f32 clamp_cloud_number(f32 v, f32 fallback, f32 lo, f32 hi)
{
	if (std::isnan(v))
		return fallback;
	return std::clamp(v, lo, hi);
}

// The cell of a world coordinate, kept in 16 bits like the cells compared.
s16 cloud_cell_of(f32 units, f32 origin)
{
	const f32 cell = std::floor((units - origin) / Clouds::k_cell_size);
	if (!(cell == cell))
		return 0;
	return (s16)std::clamp(cell, -32768.0f, 32767.0f);
}

u8 cloud_channel(f32 v)
{
	return (u8)std::clamp(std::floor(v * 255.0f + 0.5f), 0.0f, 255.0f);
}

bool cloud_setting_flag(const char *name, bool fallback)
{
	if (!g_settings)
		return fallback;
	try {
		return g_settings->getBool(name);
	} catch (BaseException &) {
		return fallback;
	}
}

} // namespace

Clouds::Clouds(scene::ISceneManager *smgr, IWritableShaderSource *shader_source, s32 id,
		u32 seed) :
	scene::ISceneNode(smgr ? smgr->getRootSceneNode() : nullptr, smgr, id),
	m_noise_seed(seed)
{
	setName(std::string("Clouds"));
	m_cloud_material.FogEnable = true;
	if (shader_source) {
		const u32 shader = shader_source->getShader("cloud_shader", {},
				video::EMT_TRANSPARENT_ALPHA_CHANNEL);
		m_cloud_material.MaterialType = shader_source->getShaderInfo(shader).material;
	} else {
		m_cloud_material.MaterialType = video::EMT_SOLID;
	}

	readSettings();
	if (g_settings) {
		for (const char *key : k_cloud_settings)
			g_settings->registerChangedCallback(key, &Clouds::settingChanged, this);
		m_callbacks_registered = true;
	}

	updateBox();
	setAutomaticCulling(scene::CULL_OFF);

	m_cloud_buffer = new scene::CMeshBuffer<video::S3DVertex>();
	m_cloud_buffer->setPrimitiveType(scene::EPT_TRIANGLES);
	m_cloud_buffer->setHardwareMappingHint(scene::EHM_DYNAMIC, scene::EBT_VERTEX_AND_INDEX);
}

Clouds::~Clouds()
{
	// Before anything goes: a setting changed from now on must not reach
	// this node.
	if (m_callbacks_registered && g_settings)
		g_settings->deregisterAllChangedCallbacks(this);
	m_cloud_buffer->drop();
}

void Clouds::settingChanged(const std::string &, void *data)
{
	static_cast<Clouds *>(data)->m_settings_changed = true;
}

void Clouds::applyChangedSettings()
{
	if (m_settings_changed.exchange(false))
		readSettings();
}

void Clouds::readSettings()
{
	m_want_3d = cloud_setting_flag("enable_3d_clouds", true);
	u16 radius = 12;
	if (g_settings) {
		try {
			radius = g_settings->getU16("cloud_radius");
		} catch (BaseException &) {
			// Not a number: the default.
		}
	}
	// The limits keep a mesh within what 16-bit indices address.
	m_radius_cells = std::clamp<u16>(radius, 8, m_want_3d ? 25 : 62);
	m_soft = cloud_setting_flag("soft_clouds", false);
	m_mesh_ready = false;
}

bool Clouds::isSolid() const
{
	return m_want_3d && m_params.thickness >= k_cloud_min_thickness;
}

void Clouds::updateBox()
{
	const f32 offset_y = m_eye_offset.Y * 10.0f;
	m_box = core::aabbox3d<f32>(-k_cloud_box_extent, m_params.height * 10.0f - offset_y, -k_cloud_box_extent,
			k_cloud_box_extent, (m_params.height + m_params.thickness) * 10.0f - offset_y, k_cloud_box_extent);
}

bool Clouds::gridFilled(s32 x, s32 z) const
{
	const f32 nx = k_cloud_noise_scale * (f32)x, nz = k_cloud_noise_scale * (f32)z;
	const s32 seed = (s32)m_noise_seed;
	const f32 n = noise2d_value(nx, nz, seed, true) +
			0.5f * noise2d_value(2 * nx, 2 * nz, seed + 1, true) +
			0.25f * noise2d_value(4 * nx, 4 * nz, seed + 2, true);
	return m_params.density > n / 1.75f * 0.5f + 0.5f;
}

void Clouds::OnRegisterSceneNode()
{
	if (IsVisible && SceneManager)
		SceneManager->registerNodeForRendering(this, scene::RENDER_PASS_TRANSPARENT);
	ISceneNode::OnRegisterSceneNode();
}

void Clouds::step(f32 dtime)
{
	if (!std::isfinite(dtime) || dtime <= 0.0f)
		return;
	m_noise_origin.X += m_params.speed.X * dtime * 10.0f;
	m_noise_origin.Y += m_params.speed.Y * dtime * 10.0f;
}

void Clouds::update(const v3f &camera_p, const LightColorF &color)
{
	applyChangedSettings();
	const video::SColor bright = m_params.color_bright, ambient = m_params.color_ambient;
	auto tint = [](f32 light, u32 bright_byte, u32 ambient_byte) {
		const f32 l = cloud_finite_or(light, 0.0f);
		return std::min(std::max(l * (bright_byte / 255.0f), ambient_byte / 255.0f), 1.0f);
	};
	m_tint.r = tint(color.r, bright.getRed(), ambient.getRed());
	m_tint.g = tint(color.g, bright.getGreen(), ambient.getGreen());
	m_tint.b = tint(color.b, bright.getBlue(), ambient.getBlue());
	m_tint.a = bright.getAlpha() / 255.0f;

	m_eye_pos = camera_p;
	m_eye_in_cloud = false;
	if (!isSolid())
		return;
	const f32 y = camera_p.Y - m_eye_offset.Y * 10.0f;
	if (y >= m_box.MinEdge.Y && y <= m_box.MaxEdge.Y) {
		const f32 x = std::floor((camera_p.X - m_noise_origin.X) / k_cell_size + 0.5f);
		const f32 z = std::floor((camera_p.Z - m_noise_origin.Y) / k_cell_size + 0.5f);
		if (std::isfinite(x) && std::isfinite(z))
			m_eye_in_cloud = gridFilled((s32)std::clamp(x, -1e9f, 1e9f),
					(s32)std::clamp(z, -1e9f, 1e9f));
	}
}

video::SColor Clouds::tintColor() const
{
	return video::SColor(cloud_channel(m_tint.a), cloud_channel(m_tint.r),
			cloud_channel(m_tint.g), cloud_channel(m_tint.b));
}

void Clouds::setCloudDensity(f32 density)
{
	density = clamp_cloud_number(density, 0.0f, 0.0f, k_cloud_density_limit);
	if (density != m_params.density) {
		m_params.density = density;
		m_mesh_ready = false;
	}
}

void Clouds::setShadowColor(video::SColor color)
{
	if (color != m_params.color_shadow) {
		m_params.color_shadow = color;
		m_mesh_ready = false;
	}
}

void Clouds::setCloudHeight(f32 height)
{
	height = clamp_cloud_number(height, CloudParams().height, -k_cloud_height_limit,
			k_cloud_height_limit);
	if (height != m_params.height) {
		m_params.height = height;
		updateBox();
		m_mesh_ready = false;
	}
}

void Clouds::setCloudThickness(f32 thickness)
{
	thickness = clamp_cloud_number(thickness, CloudParams().thickness, 0.0f,
			k_cloud_thickness_limit);
	if (thickness != m_params.thickness) {
		m_params.thickness = thickness;
		updateBox();
		m_mesh_ready = false;
	}
}

void Clouds::setCloudSpeed(v2f speed)
{
	m_params.speed = v2f(clamp_cloud_number(speed.X, 0.0f, -k_cloud_speed_limit, k_cloud_speed_limit),
			clamp_cloud_number(speed.Y, 0.0f, -k_cloud_speed_limit, k_cloud_speed_limit));
}

void Clouds::setEyeOffset(v3s16 offset)
{
	m_eye_offset = offset;
	updateBox();
}

void Clouds::updateMesh(v2s16 center)
{
	m_built_origin = m_noise_origin;
	m_built_center = center;
	m_mesh_ready = true;
	m_mesh_builds++;

	const bool solid = isSolid();
	const int faces = solid ? 6 : 1;
	const s32 r = m_radius_cells;

	auto channel = [](f32 v) { return (u32)std::floor(v * 255.0f + 0.5f); };
	const f32 sr = m_params.color_shadow.getRed() / 255.0f;
	const f32 sg = m_params.color_shadow.getGreen() / 255.0f;
	const f32 sb = m_params.color_shadow.getBlue() / 255.0f;
	const video::SColor top(0xFFFFFFFF);
	const video::SColor side_1(255, channel(sr * 0.25f + 0.75f), channel(sg * 0.25f + 0.75f),
			channel(sb * 0.25f + 0.75f));
	const video::SColor side_2(255, channel(sr * 0.5f + 0.5f), channel(sg * 0.5f + 0.5f),
			channel(sb * 0.5f + 0.5f));
	const video::SColor bottom(255, channel(sr), channel(sg), channel(sb));

	// Which cells of the grid hold a cloud, row by row from -r.
	std::vector<bool> filled((size_t)(2 * r) * (2 * r));
	for (s32 zi = -r; zi < r; zi++)
		for (s32 xi = -r; xi < r; xi++)
			filled[(size_t)((zi + r) * 2 * r + (xi + r))] =
					gridFilled((s32)center.X + xi, (s32)center.Y + zi);
	auto inside_and_filled = [&](s32 xi, s32 zi) {
		return xi >= -r && xi < r && zi >= -r && zi < r &&
				filled[(size_t)((zi + r) * 2 * r + (xi + r))];
	};

	auto &vertices = m_cloud_buffer->Vertices->Data;
	vertices.reserve((size_t)faces * 16 * r * r);
	vertices.clear();

	const f32 top_y = solid ? m_params.thickness * 10.0f : 0.0f;
	const f32 base_y = m_params.height * 10.0f;
	const bool soft = m_soft;
	for (s32 zi0 = -r; zi0 < r; zi0++) {
		for (s32 xi0 = -r; xi0 < r; xi0++) {
			// From the edges of the grid toward the centre: nearer faces
			// are drawn over farther ones.
			const s32 zi = zi0 < 0 ? zi0 : r - zi0 - 1;
			const s32 xi = xi0 < 0 ? xi0 : r - xi0 - 1;
			if (!filled[(size_t)((zi + r) * 2 * r + (xi + r))])
				continue;
			const v3f p(xi * k_cell_size + center.X * k_cell_size + m_noise_origin.X, base_y,
					zi * k_cell_size + center.Y * k_cell_size + m_noise_origin.Y);
			video::S3DVertex v[4] = {
				{v3f(0, 0, 0), v3f(0, 1, 0), top, v2f(0, 1)},
				{v3f(0, 0, 0), v3f(0, 1, 0), top, v2f(1, 1)},
				{v3f(0, 0, 0), v3f(0, 1, 0), top, v2f(1, 0)},
				{v3f(0, 0, 0), v3f(0, 1, 0), top, v2f(0, 0)},
			};
			const f32 h = k_cloud_half_cell, y = top_y;
			auto set_side = [&](v3f normal, video::SColor color, const v3f (&pos)[4]) {
				for (int k = 0; k < 4; k++) {
					v[k].Normal = normal;
					v[k].Pos = pos[k];
					if (!soft)
						v[k].Color = color;
				}
				if (soft) {
					v[2].Color = bottom;
					v[3].Color = bottom;
				}
			};
			for (int f = 0; f < faces; f++) {
				switch (f) {
				case 0: {
					const v3f pos[4] = {{-h, y, -h}, {-h, y, h}, {h, y, h}, {h, y, -h}};
					for (int k = 0; k < 4; k++) {
						v[k].Normal = v3f(0, 1, 0);
						v[k].Pos = pos[k];
						v[k].Color = top;
					}
					break;
				}
				case 1: {
					if (inside_and_filled(xi, zi - 1))
						continue;
					const v3f pos[4] = {{-h, y, -h}, {h, y, -h}, {h, 0, -h}, {-h, 0, -h}};
					set_side(v3f(0, 0, -1), side_1, pos);
					break;
				}
				case 2: {
					if (inside_and_filled(xi + 1, zi))
						continue;
					const v3f pos[4] = {{h, y, -h}, {h, y, h}, {h, 0, h}, {h, 0, -h}};
					set_side(v3f(1, 0, 0), side_2, pos);
					break;
				}
				case 3: {
					if (inside_and_filled(xi, zi + 1))
						continue;
					const v3f pos[4] = {{h, y, h}, {-h, y, h}, {-h, 0, h}, {h, 0, h}};
					set_side(v3f(0, 0, 1), side_1, pos);
					break;
				}
				case 4: {
					if (inside_and_filled(xi - 1, zi))
						continue;
					const v3f pos[4] = {{-h, y, h}, {-h, y, -h}, {-h, 0, -h}, {-h, 0, h}};
					set_side(v3f(-1, 0, 0), side_2, pos);
					break;
				}
				default: {
					const v3f pos[4] = {{h, 0, h}, {-h, 0, h}, {-h, 0, -h}, {h, 0, -h}};
					for (int k = 0; k < 4; k++) {
						v[k].Normal = v3f(0, -1, 0);
						v[k].Pos = pos[k];
						v[k].Color = bottom;
					}
					break;
				}
				}
				for (const video::S3DVertex &corner : v) {
					vertices.push_back(corner);
					vertices.back().Pos += p;
				}
			}
		}
	}
	m_cloud_buffer->setDirty(scene::EBT_VERTEX);

	auto &indices = m_cloud_buffer->Indices->Data;
	const size_t quads = vertices.size() / 4;
	const size_t wanted = quads * 6;
	if (indices.size() > wanted) {
		indices.resize(wanted);
		m_cloud_buffer->setDirty(scene::EBT_INDEX);
	} else if (indices.size() < wanted) {
		indices.reserve(wanted);
		for (size_t k = indices.size() / 6; k < quads; k++) {
			const u16 base = (u16)(4 * k);
			for (u16 i : {0, 1, 2, 2, 3, 0})
				indices.push_back((u16)(base + i));
		}
		m_cloud_buffer->setDirty(scene::EBT_INDEX);
	}
	m_cloud_buffer->recalculateBoundingBox();
	tracestream << "Cloud::updateMesh(): " << vertices.size() << " vertices" << std::endl;
}

void Clouds::render()
{
	if (!SceneManager)
		return;
	applyChangedSettings();
	if (!(m_params.density > 0.0f))
		return;
	if (SceneManager->getSceneNodeRenderPass() != scene::RENDER_PASS_TRANSPARENT)
		return;

	const v2s16 center(cloud_cell_of(m_eye_pos.X, m_noise_origin.X),
			cloud_cell_of(m_eye_pos.Z, m_noise_origin.Y));
	if (!m_mesh_ready || m_built_origin.getDistanceFrom(m_noise_origin) >= k_cloud_rebuild_drift ||
			m_built_center != center)
		updateMesh(center);

	setPosition(v3f(m_noise_origin.X - m_built_origin.X - m_eye_offset.X * 10.0f,
			-m_eye_offset.Y * 10.0f,
			m_noise_origin.Y - m_built_origin.Y - m_eye_offset.Z * 10.0f));
	updateAbsolutePosition();

	m_cloud_material.BackfaceCulling = isSolid();
	m_cloud_material.ColorParam = tintColor();

	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
	driver->setMaterial(m_cloud_material);

	video::SColor fog_color;
	video::E_FOG_TYPE fog_type = video::EFT_FOG_LINEAR;
	f32 fog_start = 0, fog_end = 0, fog_density = 0;
	bool fog_pixel = false, fog_range = false;
	driver->getFog(fog_color, fog_type, fog_start, fog_end, fog_density, fog_pixel, fog_range);
	const f32 r = m_radius_cells;
	const bool own_fog = fog_start < 1000000.0f;
	if (own_fog)
		driver->setFog(fog_color, fog_type, r * k_cell_size * 0.5f, r * k_cell_size * 1.2f,
				fog_density, fog_pixel, fog_range);

	driver->drawMeshBuffer(m_cloud_buffer);

	if (own_fog)
		driver->setFog(fog_color, fog_type, fog_start, fog_end, fog_density, fog_pixel, fog_range);
}
