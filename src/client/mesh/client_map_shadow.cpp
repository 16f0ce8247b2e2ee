// The map seen from the light and from the camera's surroundings: the blocks
// near the light's axis for the shadow map, the brightness of the scenery
// in front of the camera, and the colour of the node the camera is in.
#include <algorithm>
#include <cmath>

#include "base/math/numeric.h"
#include "base/system/profiler.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "engine/core/matrix4.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"
#include "world/objects/remoteplayer.h"

namespace
{

constexpr int k_brightness_rays = 50;

// Directions around straight up and the jitter of each ray's start, drawn
// once per process: the estimate of a still scene stays still.
struct BrightnessRayTable
{
	v3f directions[k_brightness_rays];
	f32 offsets[k_brightness_rays];
	bool filled = false;
};

BrightnessRayTable &brightness_rays()
{
	static BrightnessRayTable table;
	if (!table.filled) {
		for (int i = 0; i < k_brightness_rays; i++) {
			const int a = myrand_range(-100, 100);
			const int b = myrand_range(-100, 100);
			const int o = myrand_range(0, 100);
			const double x = 0.02 * a, y = 1.0, z = 0.01 * b;
			const double length = std::sqrt(x * x + y * y + z * z);
			table.directions[i] = v3f((f32)(x / length), (f32)(y / length), (f32)(z / length));
			table.offsets[i] = 0.01f * (f32)o;
		}
		table.filled = true;
	}
	return table;
}

// The light of a node for a daylight share 0..1000, as a brightness 0..255.
u8 blended_brightness(MapNode n, u8 flags, u32 daylight)
{
	const u32 day = n.getLight(LIGHTBANK_DAY, flags);
	const u32 night = n.getLight(LIGHTBANK_NIGHT, flags);
	const u32 level = std::min<u32>((day * daylight + night * (1000 - daylight)) / 1000, 15);
	return light_LUT[level];
}

} // namespace

int background_brightness_mean(int *values, int count)
{
	std::sort(values, values + count);
	const int used = count >= 10 ? count - count / 2 : count >= 7 ? count - count / 3 : count;
	const int from = (count - used) / 2;
	long sum = 0;
	for (int i = from; i < from + used; i++)
		sum += values[i];
	return (int)(sum / used);
}

void ClientMap::updateDrawListShadow(v3f light_pos, v3f light_dir, f32 radius, f32 length)
{
	(void)length;
	ScopeProfiler sp(g_profiler, "CM::updateDrawListShadow()", PROFILE_AVG);

	for (auto &entry : m_shadow_block_list)
		entry.second->dropRef();
	m_shadow_block_list.clear();

	u32 in_range = 0, loaded = 0;
	std::vector<MapBlock *> blocks;
	for (auto &[sector_pos, sector] : m_sector_map) {
		if (!sector)
			continue;
		loaded += (u32)sector->size();
		blocks.clear();
		sector->getBlocks(blocks);
		for (MapBlock *block : blocks) {
			auto *mesh = static_cast<MapBlockMesh *>(block->m_mesh.get());
			if (!mesh)
				continue;
			const v3s16 first = block->getBlockPos() * MAP_BLOCKSIZE;
			const v3f c = v3f((f32)first.X, (f32)first.Y, (f32)first.Z) * 10.0f +
					mesh->getBoundingSphereCenter();
			const f32 r = mesh->getBoundingRadius();
			const v3f q = light_pos + light_dir * light_dir.dotProduct(c - light_pos);
			if (q.getDistanceFrom(c) > radius + r)
				continue;
			in_range++;
			block->clearUsageTimer();
			auto [it, added] = m_shadow_block_list.emplace(block->getBlockPos(), block);
			if (added)
				block->grabRef();
		}
	}

	g_profiler->avg("SHADOW MapBlock meshes in range [#]", (float)in_range);
	g_profiler->avg("SHADOW MapBlocks drawn [#]", (float)m_shadow_block_list.size());
	g_profiler->avg("SHADOW MapBlocks loaded [#]", (float)loaded);
}

int ClientMap::getBackgroundBrightness(f32 max_d, u32 daylight, int previous, bool *sunlight_seen)
{
	ScopeProfiler sp(g_profiler, "CM::getBackgroundBrightness", PROFILE_AVG);
	const BrightnessRayTable &rays = brightness_rays();
	const NodeDefManager *ndef = m_game->getNodeDefManager();
	daylight = std::min<u32>(daylight, 1000);

	const f32 sun_distance = std::min(0.8f * max_d, 350.0f);
	const f32 step = max_d > 350.0f ? max_d / 35.0f * 1.5f : 15.0f;
	const v3s16 camera_node = client_map_node_of(m_cam_pos);
	const u8 camera_flags = ndef->getLightingFlags(getNode(camera_node));
	const bool camera_in_shade = (camera_flags & LIGHTFLAG_STORES_LIGHT) &&
			!(camera_flags & LIGHTFLAG_SUNLIGHT_PROPAGATES);

	int values[k_brightness_rays];
	int value_count = 0;
	u32 sunlight_rays = 0;
	for (int i = 0; i < k_brightness_rays; i++) {
		core::matrix4 turn;
		turn.buildRotateFromTo(v3f(0, 1, 0), rays.directions[i]);
		v3f dir = m_cam_dir;
		turn.rotateVect(dir);
		dir.normalize();

		f32 d = 0.6f * max_d + step * rays.offsets[i];
		v3f p = m_cam_pos + dir * d;
		f32 ray_sun_distance = sun_distance;
		if (getNode(client_map_node_of(p)).getContent() == CONTENT_IGNORE) {
			d = 20.0f;
			p = m_cam_pos + dir * 40.0f;
			ray_sun_distance = 0.0f;
		}
		if (!(max_d > d))
			continue;

		u32 sum = 0, count = 0, misses = 0;
		bool dark_seen = false, allow_shade = false, sun_seen = false, first = true;
		while (d < max_d) {
			p += dir * step;
			d += step;
			const MapNode n = getNode(client_map_node_of(p));
			const u8 flags = ndef->getLightingFlags(n);
			const bool stores_light = flags & LIGHTFLAG_STORES_LIGHT;
			const bool sunlit_kind = flags & LIGHTFLAG_SUNLIGHT_PROPAGATES;
			if (first) {
				first = false;
				if (camera_in_shade && stores_light && !sunlit_kind)
					allow_shade = true;
			}
			if (!(stores_light && (sunlit_kind || allow_shade))) {
				if (misses >= 3)
					break;
				dark_seen = true;
				misses++;
				continue;
			}
			if (!sun_seen && !dark_seen && d >= ray_sun_distance &&
					n.getLight(LIGHTBANK_DAY, flags) == LIGHT_SUNLIGHT)
				sun_seen = true;
			sum += blended_brightness(n, flags, daylight);
			count++;
			misses = 0;
		}
		if (count == 0)
			continue;
		values[value_count++] = (int)(sum / count);
		if (sun_seen)
			sunlight_rays++;
		if (sunlight_rays >= 20)
			break;
	}

	int result;
	if (value_count > 0) {
		result = background_brightness_mean(values, value_count);
	} else {
		const MapNode n = getNode(camera_node);
		const u8 flags = ndef->getLightingFlags(n);
		result = (flags & LIGHTFLAG_STORES_LIGHT) ? blended_brightness(n, flags, daylight)
							   : previous;
	}
	if (sunlight_seen)
		*sunlight_seen = sunlight_rays > 0;
	return result;
}

void ClientMap::renderPostFx(CameraMode cam_mode)
{
	if (!SceneManager)
		return;
	const MapNode n = getNode(client_map_node_of(m_cam_pos));
	const ContentFeatures &features = m_game->getNodeDefManager()->get(n);

	video::SColor color = features.post_effect_color;
	if (features.post_effect_color_shaded) {
		auto shade = [](u32 c, u32 l) {
			return (u32)std::clamp(std::floor((f32)c * (f32)l / 255.0f + 0.5f), 0.0f, 255.0f);
		};
		color.setRed(shade(color.getRed(), m_cam_light_color.getRed()));
		color.setGreen(shade(color.getGreen(), m_cam_light_color.getGreen()));
		color.setBlue(shade(color.getBlue(), m_cam_light_color.getBlue()));
	}
	if (cam_mode == CAMERA_MODE_FIRST &&
			(features.drawtype == NDT_NORMAL || features.drawtype == NDT_PLANTLIKE_ROOTED) &&
			!m_control.noclip_allowed)
		color = video::SColor(255, 0, 0, 0);

	if (color.getAlpha() == 0)
		return;
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	const core::dimension2d<u32> size = driver->getScreenSize();
	driver->draw2DRectangle(color, core::rect<s32>(0, 0, (s32)size.Width, (s32)size.Height));
}
