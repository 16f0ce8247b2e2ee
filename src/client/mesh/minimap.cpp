#include "client/mesh/minimap.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "client/mesh/minimap_images.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image.h"
#include "engine/scene/CMeshBuffer.h"
#include "client/mesh/mesh_sources.h"
#include "engine/scene/ISceneNode.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel.h"

/*
	Column summaries
*/

void MinimapMapblock::getMinimapNodes(const VoxelManipulator *vmanip,
		const NodeDefManager *ndef, const v3s16 &pos)
{
	const VoxelArea &area = vmanip->m_area;
	const bool whole_block_inside = area.contains(pos) &&
			area.contains(pos + v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1));
	const s32 y_stride = area.getExtent().X;
	for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
	for (s16 z = 0; z < MAP_BLOCKSIZE; z++) {
		MinimapColumn &col = columns[z * MAP_BLOCKSIZE + x];
		col = MinimapColumn();
		bool top_found = false;
		// Down the column by index when the block lies inside the area; by
		// position (with its checks) otherwise.
		s32 i = whole_block_inside ? (s32)area.index(pos + v3s16(x, MAP_BLOCKSIZE - 1, z)) : 0;
		for (s16 y = MAP_BLOCKSIZE - 1; y >= 0; y--, i -= y_stride) {
			MapNode n(CONTENT_IGNORE);
			if (!whole_block_inside)
				n = vmanip->getNodeNoExNoEmerge(pos + v3s16(x, y, z));
			else if (!(vmanip->m_voxel_flags[i] & VOXELFLAG_INEXISTENT))
				n = vmanip->m_nodes[i];
			if (ndef->get(n).drawtype == NDT_AIRLIKE) {
				col.air_count++;
			} else if (!top_found) {
				col.top_node = n;
				col.height = (u16)y;
				top_found = true;
			}
		}
	}
}

/*
	Update thread
*/

namespace
{

// Rounds toward minus infinity, as block positions of nodes do.
s32 minimap_block_of(s32 node)
{
	return node >= 0 ? node / MAP_BLOCKSIZE : -((-node + MAP_BLOCKSIZE - 1) / MAP_BLOCKSIZE);
}

} // namespace

MinimapUpdateThread::~MinimapUpdateThread()
{
	requestStop();
	wait();
}

void MinimapUpdateThread::requestStop()
{
	stop();
	m_wakeup.post();
}

bool MinimapUpdateThread::pushBlockUpdate(v3s16 pos, std::unique_ptr<MinimapMapblock> data)
{
	std::lock_guard<std::mutex> lock(m_queue_mutex);
	for (QueuedMinimapUpdate &q : m_queue) {
		if (q.pos == pos) {
			q.data = std::move(data);
			return false;
		}
	}
	m_queue.push_back({pos, std::move(data)});
	return true;
}

bool MinimapUpdateThread::popQueued(QueuedMinimapUpdate &out)
{
	std::lock_guard<std::mutex> lock(m_queue_mutex);
	if (m_queue.empty())
		return false;
	out = std::move(m_queue.front());
	m_queue.pop_front();
	return true;
}

void *MinimapUpdateThread::run()
{
	while (!stopRequested()) {
		if (!m_wakeup.wait(1000))
			continue;
		// A burst of wake-ups makes one pass.
		while (m_wakeup.wait(0)) {
		}
		if (stopRequested())
			break;
		doUpdate();
	}
	return nullptr;
}

void MinimapUpdateThread::doUpdate()
{
	QueuedMinimapUpdate update;
	while (popQueued(update)) {
		if (update.data)
			m_cache[update.pos] = std::move(update.data);
		else
			m_cache.erase(update.pos);
	}

	MinimapModeDef mode;
	v3s16 pos;
	bool wanted;
	{
		std::lock_guard<std::mutex> lock(m_data->mutex);
		mode = m_data->mode;
		pos = m_data->pos;
		wanted = m_data->needs_scan;
	}
	trimCache(pos);
	{
		std::lock_guard<std::mutex> lock(m_queue_mutex);
		m_cache_size = m_cache.size();
	}
	if (!wanted || (mode.type != MINIMAP_TYPE_SURFACE && mode.type != MINIMAP_TYPE_RADAR))
		return;

	scan(mode, pos, m_scan_buffer);
	std::lock_guard<std::mutex> lock(m_data->mutex);
	// The mode or centre may have changed meanwhile: the scan still shows
	// what it was made for, and says so.
	m_data->scan.swap(m_scan_buffer);
	m_data->scan_mode = mode;
	m_data->scan_pos = pos;
	m_data->needs_scan = false;
}

void MinimapUpdateThread::scan(const MinimapModeDef &mode, v3s16 pos,
		std::vector<MinimapColumn> &out) const
{
	const s32 size = std::min<s32>(mode.map_size, MinimapData::MAX_MAP_SIZE);
	out.assign((size_t)size * size, MinimapColumn());
	if (size == 0 || mode.scan_height == 0)
		return;
	// 32-bit arithmetic: a box reaching past the coordinate range finds no
	// blocks there rather than wrapping to the other side.
	const s32 xmin = pos.X - size / 2, xmax = xmin + size - 1;
	const s32 zmin = pos.Z - size / 2, zmax = zmin + size - 1;
	const s32 ymin = pos.Y - mode.scan_height / 2, ymax = ymin + mode.scan_height - 1;

	for (s32 bz = minimap_block_of(zmin); bz <= minimap_block_of(zmax); bz++)
	for (s32 by = minimap_block_of(ymin); by <= minimap_block_of(ymax); by++)
	for (s32 bx = minimap_block_of(xmin); bx <= minimap_block_of(xmax); bx++) {
		if (bx < -32768 || bx > 32767 || by < -32768 || by > 32767 || bz < -32768 ||
				bz > 32767)
			continue;
		auto it = m_cache.find(v3s16((s16)bx, (s16)by, (s16)bz));
		if (it == m_cache.end())
			continue;
		const MinimapMapblock &block = *it->second;
		// Blocks are not cut vertically: one reaching past the box adds
		// all its levels. Lower blocks come first, so the topmost node wins.
		const u16 base = (u16)(std::max(by * MAP_BLOCKSIZE, ymin) - ymin);
		for (s32 z = 0; z < MAP_BLOCKSIZE; z++) {
			const s32 nz = bz * MAP_BLOCKSIZE + z;
			if (nz < zmin || nz > zmax)
				continue;
			for (s32 x = 0; x < MAP_BLOCKSIZE; x++) {
				const s32 nx = bx * MAP_BLOCKSIZE + x;
				if (nx < xmin || nx > xmax)
					continue;
				const MinimapColumn &c = block.columns[z * MAP_BLOCKSIZE + x];
				MinimapColumn &o = out[(size_t)(nz - zmin) * size + (nx - xmin)];
				o.air_count += c.air_count;
				if (c.top_node.getContent() != CONTENT_AIR) {
					o.top_node = c.top_node;
					o.height = (u16)(base + c.height);
				}
			}
		}
	}
}

void MinimapUpdateThread::trimCache(v3s16 pos)
{
	const v3s16 centre((s16)minimap_block_of(pos.X), (s16)minimap_block_of(pos.Y),
			(s16)minimap_block_of(pos.Z));
	if (m_trimmed && centre == m_trimmed_around)
		return;
	m_trimmed = true;
	m_trimmed_around = centre;
	for (auto it = m_cache.begin(); it != m_cache.end();) {
		const v3s16 d = it->first;
		const bool near = std::abs((s32)d.X - centre.X) <= CACHE_REACH_XZ &&
				std::abs((s32)d.Z - centre.Z) <= CACHE_REACH_XZ &&
				std::abs((s32)d.Y - centre.Y) <= CACHE_REACH_Y;
		it = near ? std::next(it) : m_cache.erase(it);
	}
}

/*
	Minimap
*/

std::string minimap_mode_label(MinimapType type, u16 size)
{
	auto zoomed = [size](const char *fmt, f32 full) {
		if (size == 0)
			return strgettext(fmt);
		const f32 zoom = full / size;
		const int decimals = (zoom < 2.0f && zoom != std::floor(zoom)) ? 1 : 0;
		return fmtgettext(fmt, decimals, (double)zoom);
	};
	switch (type) {
	case MINIMAP_TYPE_OFF:
		return strgettext("Minimap hidden");
	case MINIMAP_TYPE_SURFACE:
		return zoomed("Minimap in surface mode, Zoom x%.*f", 256.0f);
	case MINIMAP_TYPE_RADAR:
		return zoomed("Minimap in radar mode, Zoom x%.*f", 512.0f);
	case MINIMAP_TYPE_TEXTURE:
		return strgettext("Minimap in texture mode");
	}
	return "";
}

Minimap::Minimap(bool start_thread)
{
	m_surface_scan_height = g_settings->getFlag("minimap_double_scan_height") ? 256 : 128;

	addMode(MINIMAP_TYPE_OFF);
	addMode(MINIMAP_TYPE_SURFACE, 256);
	addMode(MINIMAP_TYPE_SURFACE, 128);
	addMode(MINIMAP_TYPE_SURFACE, 64);
	addMode(MINIMAP_TYPE_RADAR, 512);
	addMode(MINIMAP_TYPE_RADAR, 256);
	addMode(MINIMAP_TYPE_RADAR, 128);

	m_data = std::make_unique<MinimapData>();
	m_data->round_shape = g_settings->getFlag("minimap_shape_round");
	setModeIndex(0);

	m_thread = std::make_unique<MinimapUpdateThread>(m_data.get());
	if (start_thread)
		m_thread->start();
}

Minimap::~Minimap()
{
	// The thread goes first: it reads the shared data until it has ended.
	m_thread->requestStop();
	m_thread->wait();
	m_thread.reset();
	removeTextures();
	for (video::IImage *mask : {m_mask_round, m_mask_square})
		if (mask)
			mask->drop();
	if (m_quad)
		m_quad->drop();
}

void Minimap::drawTextureMode(const MinimapModeDef &mode, v3s16 pos,
		ITextureSource *textures, video::IImage *map)
{
	map->fill(video::SColor(0xff000000));
	video::ITexture *t = textures ? textures->getTexture(mode.texture) : nullptr;
	if (!t) {
		if (!m_texture_mode_warned) {
			m_texture_mode_warned = true;
			warningstream << "Minimap: the texture \"" << mode.texture
					<< "\" of a texture mode could not be loaded" << std::endl;
		}
		return;
	}
	const core::dimension2d<u32> tsize = t->getSize();
	void *pixels = t->lock(video::ETLM_READ_ONLY);
	if (!pixels)
		return;
	video::IImage *image = new video::CImage(t->getColorFormat(), tsize, pixels, true, false);
	minimap_draw_texture(image, mode.map_size, pos, mode.scale, map);
	image->drop();
	t->unlock();
}

void Minimap::removeTextures()
{
	if (!m_driver)
		return;
	for (video::ITexture **t : {&m_texture, &m_heightmap_texture}) {
		if (*t)
			m_driver->removeTexture(*t);
		*t = nullptr;
	}
}

bool Minimap::updateTextures(video::IVideoDriver *driver, const NodeDefManager *ndef,
		const video::IImage *mask, ITextureSource *textures)
{
	const MinimapModeDef current = getModeDef();
	if (current.type == MINIMAP_TYPE_OFF)
		return false;
	MinimapModeDef mode = current;
	v3s16 pos = getPos();
	// A texture mode shows a fixed image that moves with the player: it is
	// rebuilt at every drawing and never waits for a scan.
	if (current.type != MINIMAP_TYPE_TEXTURE && !takeScan(m_drawn_scan, mode, pos))
		return false;

	const u16 size = mode.map_size;
	auto *map = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(size, size));
	auto *height = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(size, size));
	auto *output = new video::CImage(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(MINIMAP_OUTPUT_SIZE, MINIMAP_OUTPUT_SIZE));
	map->fill(video::SColor(0));
	height->fill(video::SColor(0));
	if (mode.type == MINIMAP_TYPE_RADAR)
		minimap_draw_radar(m_drawn_scan, size, map);
	else if (mode.type == MINIMAP_TYPE_SURFACE && ndef)
		minimap_draw_surface(m_drawn_scan, size, ndef, map, height);
	else if (mode.type == MINIMAP_TYPE_TEXTURE)
		drawTextureMode(mode, pos, textures, map);
	minimap_scale_and_mask(map, output, mask);

	removeTextures();
	m_driver = driver;
	m_texture = driver->addTexture("minimap__", output);
	m_heightmap_texture = driver->addTexture("minimap_heightmap__", height);
	map->drop();
	height->drop();
	output->drop();
	return true;
}

bool Minimap::addMode(MinimapType type, u16 size, const std::string &label,
		const std::string &texture, u16 scale)
{
	if ((u16)type > MINIMAP_TYPE_TEXTURE) {
		warningstream << "Minimap: ignoring a mode of unknown type " << (u16)type << std::endl;
		return false;
	}
	if (type != MINIMAP_TYPE_OFF && size == 0) {
		warningstream << "Minimap: ignoring a mode of size 0" << std::endl;
		return false;
	}
	if (type == MINIMAP_TYPE_TEXTURE && texture.empty()) {
		warningstream << "Minimap: ignoring a texture mode without a texture" << std::endl;
		return false;
	}
	if (size > MinimapData::MAX_MAP_SIZE) {
		warningstream << "Minimap: mode size " << size << " reduced to "
				<< MinimapData::MAX_MAP_SIZE << std::endl;
		size = MinimapData::MAX_MAP_SIZE;
	}
	MinimapModeDef mode;
	mode.type = type;
	mode.map_size = size;
	mode.texture = texture;
	mode.scale = type == MINIMAP_TYPE_TEXTURE ? std::max<u16>(scale, 1) : scale;
	mode.scan_height = type == MINIMAP_TYPE_SURFACE ? m_surface_scan_height
			: type == MINIMAP_TYPE_RADAR ? 32 : 0;
	mode.label = label.empty() ? minimap_mode_label(type, size) : label;
	m_modes.push_back(std::move(mode));
	return true;
}

void Minimap::setModeIndex(size_t index)
{
	std::lock_guard<std::mutex> lock(m_data->mutex);
	if (index < m_modes.size()) {
		m_data->mode = m_modes[index];
	} else {
		MinimapModeDef hidden;
		hidden.label = strgettext("Minimap hidden");
		hidden.scale = 0;
		m_data->mode = hidden;
		index = 0;
	}
	m_current_mode_index = index;
	m_data->needs_scan = true;
	if (m_thread)
		m_thread->wake();
}

void Minimap::nextMode()
{
	if (m_modes.empty())
		return;
	const size_t next = m_current_mode_index + 1;
	setModeIndex(next < m_modes.size() ? next : 0);
}

MinimapModeDef Minimap::getModeDef() const
{
	std::lock_guard<std::mutex> lock(m_data->mutex);
	return m_data->mode;
}

void Minimap::toggleMinimapShape()
{
	std::lock_guard<std::mutex> lock(m_data->mutex);
	m_data->round_shape = !m_data->round_shape;
	g_settings->setBool("minimap_shape_round", m_data->round_shape);
	m_thread->wake();
}

void Minimap::setMinimapShape(MinimapShape shape)
{
	std::lock_guard<std::mutex> lock(m_data->mutex);
	if (shape == MINIMAP_SHAPE_SQUARE)
		m_data->round_shape = false;
	else if (shape == MINIMAP_SHAPE_ROUND)
		m_data->round_shape = true;
	g_settings->setBool("minimap_shape_round", m_data->round_shape);
	m_thread->wake();
}

MinimapShape Minimap::getMinimapShape() const
{
	std::lock_guard<std::mutex> lock(m_data->mutex);
	return m_data->round_shape ? MINIMAP_SHAPE_ROUND : MINIMAP_SHAPE_SQUARE;
}

void Minimap::setPos(v3s16 pos)
{
	{
		std::lock_guard<std::mutex> lock(m_data->mutex);
		// Compared with the current centre: moving A -> B -> A must end at A.
		if (pos == m_data->pos)
			return;
		m_data->pos = pos;
	}
	m_thread->wake();
}

v3s16 Minimap::getPos() const
{
	std::lock_guard<std::mutex> lock(m_data->mutex);
	return m_data->pos;
}

void Minimap::addBlock(v3s16 pos, std::unique_ptr<MinimapMapblock> data)
{
	m_thread->pushBlockUpdate(pos, std::move(data));
	m_thread->wake();
}

bool Minimap::takeScan(std::vector<MinimapColumn> &columns, MinimapModeDef &mode, v3s16 &pos)
{
	{
		std::lock_guard<std::mutex> lock(m_data->mutex);
		if (m_data->needs_scan)
			return false;
		columns = m_data->scan;
		mode = m_data->scan_mode;
		pos = m_data->scan_pos;
		m_data->needs_scan = true;
	}
	m_thread->wake();
	return true;
}

MinimapMarker *Minimap::addMarker(scene::ISceneNode *parent)
{
	auto marker = std::make_unique<MinimapMarker>();
	marker->parent_node = parent;
	m_markers.push_back(std::move(marker));
	return m_markers.back().get();
}

void Minimap::removeMarker(MinimapMarker **marker)
{
	MinimapMarker *gone = *marker;
	*marker = nullptr;
	auto it = std::find_if(m_markers.begin(), m_markers.end(),
			[gone](const std::unique_ptr<MinimapMarker> &m) { return m.get() == gone; });
	if (it != m_markers.end())
		m_markers.erase(it);
}

void Minimap::updateActiveMarkers(v3s16 camera_offset, const video::IImage *mask)
{
	m_active_markers.clear();
	const MinimapModeDef mode = getModeDef();
	const v3s16 centre = getPos();
	const v3f offset = v3f(camera_offset.X, camera_offset.Y, camera_offset.Z) * 10.0f;
	for (const std::unique_ptr<MinimapMarker> &m : m_markers) {
		if (!m->parent_node)
			continue;
		v2f at;
		if (minimap_marker_position(m->parent_node->getAbsolutePosition() + offset, mode,
					centre, mask, &at))
			m_active_markers.push_back(at);
	}
}

video::IImage *Minimap::getMinimapMask(video::IVideoDriver *driver, ITextureSource *textures)
{
	const bool round = getMinimapShape() == MINIMAP_SHAPE_ROUND;
	video::IImage *&mask = round ? m_mask_round : m_mask_square;
	if (!mask && driver && textures) {
		video::ITexture *t = textures->getTexture(
				round ? "minimap_mask_round.png" : "minimap_mask_square.png");
		if (t)
			mask = driver->createImage(t, core::vector2d<s32>(0, 0),
					core::dimension2d<u32>(MINIMAP_OUTPUT_SIZE, MINIMAP_OUTPUT_SIZE));
	}
	return mask;
}

void Minimap::drawQuad(video::IVideoDriver *driver, video::ITexture *layer0,
		video::ITexture *layer1, s32 material, const core::matrix4 &world)
{
	if (!m_quad) {
		auto *quad = new scene::CMeshBuffer<video::S3DVertex>();
		const video::SColor white(0xffffffff);
		// Texture row 0 at the top of the square.
		quad->Vertices->Data = {
				video::S3DVertex(-1, -1, 0, 0, 0, 1, white, 0, 1),
				video::S3DVertex(-1, 1, 0, 0, 0, 1, white, 0, 0),
				video::S3DVertex(1, 1, 0, 0, 0, 1, white, 1, 0),
				video::S3DVertex(1, -1, 0, 0, 0, 1, white, 1, 1),
		};
		quad->Indices->Data = {0, 1, 2, 2, 3, 0};
		quad->recalculateBoundingBox();
		m_quad = quad;
	}
	video::SMaterial &m = m_quad->getMaterial();
	m = video::SMaterial();
	m.BackfaceCulling = false;
	m.DepthFunc = video::ECFN_DISABLED;
	m.DepthWrite = video::EZW_OFF;
	m.MaterialType = (video::E_MATERIAL_TYPE)material;
	m.setTexture(0, layer0);
	m.setTexture(1, layer1);
	for (video::SMaterialLayer &layer : m.Layers) {
		layer.MinFilter = video::ETMINF_LINEAR_MIPMAP_LINEAR;
		layer.MagFilter = video::ETMAGF_LINEAR;
	}
	driver->setTransform(video::ETS_WORLD, world);
	driver->setMaterial(m);
	driver->drawMeshBuffer(m_quad);
}

// A turn about the view axis by degrees, as the drawing's world transform.
static core::matrix4 minimap_turn(f32 degrees)
{
	core::matrix4 m;
	const f64 r = degrees * (M_PI / 180.0);
	m[0] = (f32)std::cos(r);
	m[1] = (f32)std::sin(r);
	m[4] = -(f32)std::sin(r);
	m[5] = (f32)std::cos(r);
	return m;
}

void Minimap::drawMinimap(const MinimapDrawSources &sources, core::rect<s32> rect)
{
	video::IVideoDriver *driver = sources.driver;
	const MinimapModeDef mode = getModeDef();
	if (!driver || mode.type == MINIMAP_TYPE_OFF)
		return;
	video::IImage *mask = getMinimapMask(driver, sources.textures);
	updateTextures(driver, sources.ndef, mask, sources.textures);
	if (!m_texture)
		return;

	if (!m_overlays_loaded && sources.textures) {
		m_overlays_loaded = true;
		m_overlay_round = sources.textures->getTexture("minimap_overlay_round.png");
		m_overlay_square = sources.textures->getTexture("minimap_overlay_square.png");
		m_player_marker = sources.textures->getTexture("player_marker.png");
		m_object_marker = sources.textures->getTexture("object_marker_red.png");
	}
	updateActiveMarkers(sources.camera_offset, mask);

	const bool round = getMinimapShape() == MINIMAP_SHAPE_ROUND;
	const f32 angle = getAngle();
	const core::rect<s32> old_viewport = driver->getViewPort();
	const core::matrix4 old_projection = driver->getTransform(video::ETS_PROJECTION);
	const core::matrix4 old_view = driver->getTransform(video::ETS_VIEW);
	driver->setViewPort(rect);
	driver->setTransform(video::ETS_PROJECTION, core::matrix4());
	driver->setTransform(video::ETS_VIEW, core::matrix4());

	const core::matrix4 map_turn = round ? minimap_turn(360.0f - angle) : core::matrix4();
	drawQuad(driver, m_texture, m_heightmap_texture,
			mode.type == MINIMAP_TYPE_SURFACE ? sources.surface_material
											  : video::EMT_TRANSPARENT_ALPHA_CHANNEL,
			map_turn);
	if (video::ITexture *overlay = round ? m_overlay_round : m_overlay_square)
		drawQuad(driver, overlay, nullptr, video::EMT_TRANSPARENT_ALPHA_CHANNEL, map_turn);
	if (m_player_marker)
		drawQuad(driver, m_player_marker, nullptr, video::EMT_TRANSPARENT_ALPHA_CHANNEL,
				round ? core::matrix4() : minimap_turn(angle));

	driver->setTransform(video::ETS_VIEW, old_view);
	driver->setTransform(video::ETS_PROJECTION, old_projection);
	driver->setViewPort(old_viewport);

	if (!m_object_marker)
		return;
	const f32 half = (f32)minimap_marker_half_size(rect.getWidth());
	const f64 a = angle * (M_PI / 180.0);
	const core::dimension2d<u32> size = m_object_marker->getOriginalSize();
	const core::rect<s32> source(0, 0, (s32)size.Width, (s32)size.Height);
	const video::SColor white[4] = {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
	for (v2f at : m_active_markers) {
		if (round)
			at = v2f((f32)(at.X * std::cos(a) - at.Y * std::sin(a)),
					(f32)(at.X * std::sin(a) + at.Y * std::cos(a)));
		const f32 x = rect.getWidth() * (at.X + 0.5f) + rect.UpperLeftCorner.X;
		const f32 y = rect.getHeight() * (at.Y + 0.5f) + rect.UpperLeftCorner.Y;
		const core::rect<s32> dest((s32)(x - half), (s32)(y - half), (s32)(x + half),
				(s32)(y + half));
		driver->draw2DImage(m_object_marker, dest, source, &dest, white, true);
	}
}
