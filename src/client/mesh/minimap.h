// The client's small top-down map: its modes (surface, radar and texture
// views at several zooms), its shape and centre, and the thread that keeps
// the block summaries the mesh workers make and merges those inside the
// view box into one scan for the drawing.
//
// The main thread owns the modes, the shape and the centre; the update
// thread owns the summary cache. What both read (the current mode, the
// centre, the finished scan) changes hands under MinimapData::mutex.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "base/threads/semaphore.h"
#include "base/threads/thread.h"
#include "client/mesh/minimap_mapblock.h"
#include "engine/core/matrix4.h"
#include "engine/core/rect.h"
#include "engine/video/material_enums.h"
#include "world/objects/hud.h"

class NodeDefManager;
namespace engine::video
{
class IImage;
class ITexture;
class IVideoDriver;
}
namespace engine::scene
{
class ISceneNode;
class IMeshBuffer;
}

// An object shown on the map: its scene node gives the position. Made and
// owned by the minimap; users keep the plain pointer.
struct MinimapMarker
{
	scene::ISceneNode *parent_node = nullptr;
};

enum MinimapShape
{
	MINIMAP_SHAPE_SQUARE,
	MINIMAP_SHAPE_ROUND,
};

struct MinimapModeDef
{
	MinimapType type = MINIMAP_TYPE_OFF;
	std::string label;
	// Nodes scanned upwards: the surface scan height, 32 for radar, else 0.
	u16 scan_height = 0;
	// Width and depth of the shown area in nodes, at most 512.
	u16 map_size = 0;
	std::string texture;
	// Nodes per texel of a texture mode.
	u16 scale = 1;
};

// What the update thread and the main thread share.
struct MinimapData
{
	static constexpr u16 MAX_MAP_SIZE = 512;

	std::mutex mutex;
	MinimapModeDef mode;
	v3s16 pos;
	bool round_shape = true;
	// True: the last scan was taken and a new one is wanted. False: a
	// finished scan waits in scan for the drawing.
	bool needs_scan = true;
	// The mode and centre the waiting scan was made for.
	MinimapModeDef scan_mode;
	v3s16 scan_pos;
	// map_size x map_size columns, row by row along z.
	std::vector<MinimapColumn> scan;
};

// The summary of one block for the update thread; null data removes the
// block's summary.
struct QueuedMinimapUpdate
{
	v3s16 pos;
	std::unique_ptr<MinimapMapblock> data;
};

class MinimapUpdateThread : public Thread
{
public:
	// The cache keeps the blocks this far (in blocks) from the centre's
	// block: every block any mode's view box can reach, and one more.
	static constexpr s16 CACHE_REACH_XZ = MinimapData::MAX_MAP_SIZE / 2 / MAP_BLOCKSIZE + 1;
	static constexpr s16 CACHE_REACH_Y = 256 / 2 / MAP_BLOCKSIZE + 1;

	explicit MinimapUpdateThread(MinimapData *data) : Thread("MinimapUpdate"), m_data(data) {}
	~MinimapUpdateThread() override;

	// Queues a summary (or a removal, with null data); a block already
	// waiting gets the newer data. True when the queue grew.
	bool pushBlockUpdate(v3s16 pos, std::unique_ptr<MinimapMapblock> data);
	// Wakes the thread for one pass; several wake-ups before a pass make
	// one pass.
	void wake() { m_wakeup.post(); }
	// Asks the thread to stop and wakes it.
	void requestStop();

	// One pass: the queue into the cache, then a scan when one is wanted.
	// Runs on the thread; tests call it directly on a stopped thread.
	void doUpdate();

	size_t cachedBlocks() const
	{
		std::lock_guard<std::mutex> lock(m_queue_mutex);
		return m_cache_size;
	}

protected:
	void *run() override;

private:
	bool popQueued(QueuedMinimapUpdate &out);
	void scan(const MinimapModeDef &mode, v3s16 pos, std::vector<MinimapColumn> &out) const;
	void trimCache(v3s16 pos);

	MinimapData *m_data;
	Semaphore m_wakeup;
	mutable std::mutex m_queue_mutex;
	std::deque<QueuedMinimapUpdate> m_queue;
	// Owned by the thread; its size is published for tests under the queue
	// mutex.
	std::map<v3s16, std::unique_ptr<MinimapMapblock>> m_cache;
	size_t m_cache_size = 0;
	bool m_trimmed = false;
	v3s16 m_trimmed_around;
	std::vector<MinimapColumn> m_scan_buffer;
};

class ITextureSource;

// What drawing the minimap takes from the game, frame by frame.
struct MinimapDrawSources
{
	video::IVideoDriver *driver = nullptr;
	// The masks, the frame overlays and the markers come from here.
	ITextureSource *textures = nullptr;
	const NodeDefManager *ndef = nullptr;
	// The engine material a surface map draws with (the minimap shader's);
	// the transparent material when that shader could not be made.
	s32 surface_material = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	v3s16 camera_offset;
};

class Minimap
{
public:
	// The default modes, the shape from minimap_shape_round and the scan
	// height from minimap_double_scan_height; the update thread starts
	// unless start_thread is false (tests that run passes by hand).
	explicit Minimap(bool start_thread = true);
	~Minimap();
	Minimap(const Minimap &) = delete;
	Minimap &operator=(const Minimap &) = delete;

	// Appends a mode; false (with a warning) when it is refused: a type
	// above 3, a size of 0 for a mode that shows a map, a texture mode
	// without a texture. Sizes above 512 become 512, scale 0 becomes 1.
	// An empty label gets the translated text of the type and zoom.
	bool addMode(MinimapType type, u16 size = 0, const std::string &label = "",
			const std::string &texture = "", u16 scale = 1);
	bool addMode(const MinimapMode &mode)
	{
		return addMode(mode.type, mode.size, mode.label, mode.texture, mode.scale);
	}
	void clearModes() { m_modes.clear(); }
	const std::vector<MinimapModeDef> &getModes() const { return m_modes; }
	// An index past the list selects the hidden mode and index 0.
	void setModeIndex(size_t index);
	size_t getModeIndex() const { return m_current_mode_index; }
	void nextMode();
	MinimapModeDef getModeDef() const;

	void toggleMinimapShape();
	void setMinimapShape(MinimapShape shape);
	MinimapShape getMinimapShape() const;

	// The node at the centre of the map.
	void setPos(v3s16 pos);
	v3s16 getPos() const;
	// Degrees: the player's yaw.
	void setAngle(f32 angle) { m_angle = angle; }
	f32 getAngle() const { return m_angle; }
	u16 getSurfaceScanHeight() const { return m_surface_scan_height; }

	// Hands a block's summary (or null, when the block is gone) to the
	// update thread.
	void addBlock(v3s16 pos, std::unique_ptr<MinimapMapblock> data);

	// The finished scan, if one waits: copied out with the mode and centre
	// it was made for, and a new scan asked for.
	bool takeScan(std::vector<MinimapColumn> &columns, MinimapModeDef &mode, v3s16 &pos);

	MinimapUpdateThread &updateThread() { return *m_thread; }

	// Turns a waiting scan of a surface or radar mode into the driver
	// textures "minimap__" (the 512 x 512 map under the shape's mask) and
	// "minimap_heightmap__", replacing the previous two, and asks for the
	// next scan. False when nothing was rebuilt: the map is hidden, no scan
	// waits. A texture mode rebuilds at every call from its image, fetched
	// from the texture source (a black map without one).
	bool updateTextures(video::IVideoDriver *driver, const NodeDefManager *ndef,
			const video::IImage *mask, ITextureSource *textures = nullptr);
	video::ITexture *getMapTexture() const { return m_texture; }
	video::ITexture *getHeightmapTexture() const { return m_heightmap_texture; }

	MinimapMarker *addMarker(scene::ISceneNode *parent);
	// Sets the caller's pointer to null; a marker not in the list is left.
	void removeMarker(MinimapMarker **marker);
	size_t markerCount() const { return m_markers.size(); }
	// Places every marker on the current mode's box (its node's position
	// plus 10 x the camera offset) and keeps those the mask shows, each
	// coordinate in -0.5 to 0.5, for the drawing.
	void updateActiveMarkers(v3s16 camera_offset, const video::IImage *mask);
	const std::vector<v2f> &getActiveMarkers() const { return m_active_markers; }

	// The shape mask of the current shape, 512 x 512, read from the
	// texture source on first use and kept; null when the image is missing.
	video::IImage *getMinimapMask(video::IVideoDriver *driver, ITextureSource *textures);
	// Rebuilds the textures from a waiting scan, then draws the map, its
	// frame, the player arrow and the object markers into the rectangle.
	// Draws nothing while the map is hidden or before the first scan.
	void drawMinimap(const MinimapDrawSources &sources, core::rect<s32> rect);

private:
	void removeTextures();
	void drawTextureMode(const MinimapModeDef &mode, v3s16 pos, ITextureSource *textures,
			video::IImage *map);
	void drawQuad(video::IVideoDriver *driver, video::ITexture *layer0,
			video::ITexture *layer1, s32 material, const core::matrix4 &world);

	std::unique_ptr<MinimapData> m_data;
	std::unique_ptr<MinimapUpdateThread> m_thread;
	std::vector<MinimapModeDef> m_modes;
	size_t m_current_mode_index = 0;
	u16 m_surface_scan_height = 256;
	std::atomic<f32> m_angle{0.0f};
	// The driver the textures were made with, and the textures.
	video::IVideoDriver *m_driver = nullptr;
	video::ITexture *m_texture = nullptr;
	video::ITexture *m_heightmap_texture = nullptr;
	std::vector<MinimapColumn> m_drawn_scan;
	bool m_texture_mode_warned = false;
	std::vector<std::unique_ptr<MinimapMarker>> m_markers;
	std::vector<v2f> m_active_markers;
	// Made on first use, kept for the minimap's life.
	video::IImage *m_mask_round = nullptr;
	video::IImage *m_mask_square = nullptr;
	bool m_overlays_loaded = false;
	video::ITexture *m_overlay_round = nullptr;
	video::ITexture *m_overlay_square = nullptr;
	video::ITexture *m_player_marker = nullptr;
	video::ITexture *m_object_marker = nullptr;
	// The square from -1 to 1 that each layer is drawn on; dropped with us.
	scene::IMeshBuffer *m_quad = nullptr;
};

// The label of a mode without one: the translated text of its type with
// the zoom (256 / size for surface, 512 / size for radar).
std::string minimap_mode_label(MinimapType type, u16 size);
