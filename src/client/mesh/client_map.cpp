#include "client/mesh/client_map.h"

#include <ostream>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "client/mesh/map_camera.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SViewFrustum.h"
#include "engine/video/IVideoDriver.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

// The settings the map caches, in the order they are read.
const char *const k_client_map_settings[] = {
	"trilinear_filter",
	"bilinear_filter",
	"anisotropic_filter",
	"transparency_sorting_group_by_buffers",
	"transparency_sorting_distance",
	"occlusion_culler",
	"enable_raytraced_culling",
	"enable_translucent_foliage",
};

void on_client_map_setting_changed(const std::string &name, void *data)
{
	static_cast<ClientMap *>(data)->onSettingChanged(name, false);
}

// The session of a map nobody draws: one-block cells, no animation.
class HeadlessMapHost final : public ClientMapHost
{
public:
	const MeshGrid &meshGrid() const override { return m_grid; }
	f32 animationTime() const override { return 0.0f; }
	int crackLevel() const override { return -1; }
	u32 dayNightRatio() override { return 1000; }

private:
	MeshGrid m_grid{1};
};

HeadlessMapHost g_headless_map_host;

scene::ISceneNode *root_of(scene::ISceneManager *smgr)
{
	return smgr ? smgr->getRootSceneNode() : nullptr;
}

} // namespace

std::array<core::plane3d<f32>, 4> frustum_side_planes(const scene::ICameraSceneNode &camera)
{
	const scene::SViewFrustum *f = camera.getViewFrustum();
	return {f->planes[scene::SViewFrustum::LEFT_PLANE],
		f->planes[scene::SViewFrustum::RIGHT_PLANE],
		f->planes[scene::SViewFrustum::BOTTOM_PLANE],
		f->planes[scene::SViewFrustum::TOP_PLANE]};
}

ClientMap::ClientMap(IGameDef *gamedef, ClientMapHost *host, scene::ISceneManager *smgr,
		MapDrawControl &control, s32 id) :
	ClientMap(gamedef, host, smgr, &control, id)
{
}

ClientMap::ClientMap(IGameDef *gamedef, ClientMapHost *host, scene::ISceneManager *smgr,
		MapDrawControl *control, s32 id) :
	Map(gamedef),
	scene::ISceneNode(root_of(smgr), smgr, id),
	m_host(host ? host : &g_headless_map_host),
	m_box(-10000000.0f, -10000000.0f, -10000000.0f, 10000000.0f, 10000000.0f, 10000000.0f),
	m_control(control ? *control : m_own_control),
	m_block_draw_list(MapBlockComparer())
{
	// A zero cell size would divide every block position by zero; the
	// client clamps client_mesh_chunk before it makes the map.
	SANITY_CHECK(m_host->meshGrid().cell_size >= 1);

	setName(std::string("ClientMap"));
	setAutomaticCulling(scene::CULL_OFF);

	if (g_settings) {
		for (const char *key : k_client_map_settings)
			g_settings->registerChangedCallback(key, on_client_map_setting_changed, this);
		m_settings_registered = true;
		onSettingChanged("", true);
	}
}

ClientMap::ClientMap(IGameDef *gamedef) :
	ClientMap(gamedef, nullptr, nullptr, nullptr, -1)
{
}

ClientMap::~ClientMap()
{
	verbosestream << "virtual ClientMap::~ClientMap()" << std::endl;
	if (m_settings_registered && g_settings)
		g_settings->deregisterAllChangedCallbacks(this);
	clearDrawList();
	for (auto &entry : m_shadow_block_list)
		entry.second->dropRef();
	m_shadow_block_list.clear();
	m_draw_list_stale = true;
	dropMergedBuffers();
	forgetSight();
}

void ClientMap::onSettingChanged(std::string_view name, bool all)
{
	if (!g_settings)
		return;
	auto wanted = [&](const char *key) { return all || name == key; };
	if (wanted("trilinear_filter"))
		m_settings.trilinear = g_settings->getBool("trilinear_filter");
	if (wanted("bilinear_filter"))
		m_settings.bilinear = g_settings->getBool("bilinear_filter");
	if (wanted("anisotropic_filter"))
		m_settings.anisotropic = g_settings->getBool("anisotropic_filter");
	if (wanted("transparency_sorting_group_by_buffers"))
		m_settings.group_by_buffers =
				g_settings->getBool("transparency_sorting_group_by_buffers");
	if (wanted("transparency_sorting_distance"))
		m_settings.sort_distance = g_settings->getU16("transparency_sorting_distance");
	if (wanted("occlusion_culler"))
		m_settings.loops_culler = g_settings->get("occlusion_culler") == "loops";
	if (wanted("enable_raytraced_culling"))
		m_settings.raytraced_culling = g_settings->getBool("enable_raytraced_culling");
	if (wanted("enable_translucent_foliage"))
		m_settings.translucent_foliage = g_settings->getFlag("enable_translucent_foliage");
}

namespace
{

// The node holding a world position; positions past what a node
// coordinate holds (or NaN, from a bad server move) stay at the edge.
s16 client_map_node_coord(f32 p)
{
	if (!(p == p))
		return 0;
	const f32 n = p > 0 ? (p + 5.0f) / 10.0f : (p - 5.0f) / 10.0f;
	if (n >= 32767.0f)
		return 32767;
	if (n <= -32768.0f)
		return -32768;
	return (s16)n;
}

} // namespace

v3s16 client_map_node_of(v3f p)
{
	return v3s16(client_map_node_coord(p.X), client_map_node_coord(p.Y),
			client_map_node_coord(p.Z));
}

void ClientMap::updateCamera(v3f pos, v3f dir, f32 fov, v3s16 offset, video::SColor light_color)
{
	const v3s16 previous_node = client_map_node_of(m_cam_pos) + m_cam_offset;
	const v3s16 previous_block = getNodeBlockPos(previous_node);
	const v3s16 old_offset = m_cam_offset;

	m_cam_pos = pos;
	m_cam_dir = dir;
	m_cam_fov = fov;
	m_cam_offset = offset;
	m_cam_light_color = light_color;

	const v3s16 current_node = client_map_node_of(pos) + offset;
	if (getNodeBlockPos(current_node) != previous_block)
		m_draw_list_stale = true;
	if (current_node != previous_node)
		m_transparent_order_stale = true;
	// Merged vertices carry the old offset.
	if (old_offset != offset)
		dropMergedBuffers();
}

MapSector *ClientMap::emergeSector(v2s16 p)
{
	if (MapSector *sector = getSectorNoGenerateNoLock(p))
		return sector;
	auto sector = std::make_unique<MapSector>(this, p, m_game);
	MapSector *raw = sector.get();
	m_sector_map[p] = std::move(sector);
	return raw;
}

void ClientMap::PrintInfo(std::ostream &out)
{
	out << "ClientMap: ";
}

void ClientMap::reportMetrics(u64 save_time_us, u32 saved_blocks, u32 all_blocks)
{
	(void)save_time_us;
	(void)saved_blocks;
	g_profiler->avg("CM::reportMetrics loaded blocks [#]", (float)all_blocks);
}

void ClientMap::OnRegisterSceneNode()
{
	if (!IsVisible || !SceneManager)
		return;
	SceneManager->registerNodeForRendering(this, scene::RENDER_PASS_SOLID);
	SceneManager->registerNodeForRendering(this, scene::RENDER_PASS_TRANSPARENT);
	ISceneNode::OnRegisterSceneNode();
}

void ClientMap::render()
{
	if (!SceneManager)
		return;
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
	renderMap(driver, SceneManager->getSceneNodeRenderPass());
}

void ClientMap::clearDrawList()
{
	for (auto &entry : m_block_draw_list)
		entry.second->dropRef();
	m_block_draw_list.clear();
	for (MapBlock *block : m_held_blocks)
		block->dropRef();
	m_held_blocks.clear();
}

void ClientMap::dropMergedBuffers()
{
	for (auto &entry : m_merged_buffers)
		entry.second.drop();
	m_merged_buffers.clear();
}

u16 ClientMap::cellSize() const
{
	return m_host->meshGrid().cell_size;
}

f32 ClientMap::viewRange() const
{
	const f32 r = m_control.view_range;
	if (!(r > 0.0f))
		return 0.0f;
	// Farther than any two nodes can be apart.
	return r < 65535.0f ? r : 65535.0f;
}
