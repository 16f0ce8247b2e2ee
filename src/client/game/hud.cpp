#include "client/game/hud.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/mesh_utilities.h"
#include "client/mesh/minimap.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/gui_scaling.h"
#include "client/textures/item_stack_drawing.h"
#include "base/text/translation_markup.h"
#include "engine/core/matrix4.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/S3DVertex.h"
#include "world/items/inventory.h"

namespace
{

const char *const k_scaling_settings[] = {"dpi_change_notifier", "display_density_factor",
		"hud_scaling"};

void setting_changed_callback(const std::string &, void *data)
{
	static_cast<Hud *>(data)->readScalingSetting();
}

std::string setting_text(const char *name)
{
	std::string text;
	g_settings->getNoEx(name, text);
	return text;
}

// The leading integer of a setting, limited to [min, max]; fallback (then
// limited) when the setting is missing or does not start with a number.
// Saturates where atoi would overflow.
s64 setting_integer(const char *name, s64 min, s64 max, s64 fallback)
{
	const std::string text = setting_text(name);
	const char *begin = text.data();
	const char *end = begin + text.size();
	while (begin != end && (*begin == ' ' || *begin == '\t'))
		++begin;
	if (begin != end && *begin == '+')
		++begin;
	s64 value = fallback;
	auto [rest, error] = std::from_chars(begin, end, value);
	if (error == std::errc::result_out_of_range)
		value = (begin != end && *begin == '-') ? min : max;
	else if (error != std::errc())
		value = fallback;
	return std::clamp(value, min, max);
}

// "(r,g,b)" as an opaque colour with the given alpha; anything else is
// black. Components are rounded half away from zero.
video::SColor setting_color(const char *name, u32 alpha)
{
	std::optional<v3f> rgb;
	g_settings->getV3FNoEx(name, rgb);
	const v3f c = rgb.value_or(v3f(0, 0, 0));
	auto channel = [](f32 v) -> u32 {
		if (!(v > 0.0f))
			return 0;
		return (u32)std::min(std::round(v), 255.0f);
	};
	return video::SColor(alpha, channel(c.X), channel(c.Y), channel(c.Z));
}

// Screen coordinates far off any window; sums of a few of them stay
// inside s32.
constexpr s32 k_screen_limit = 1 << 28;

// Truncates toward zero like a cast, but saturates at the screen limit:
// positions and offsets come from servers, and an out-of-range
// conversion (or the sums after it) would be undefined.
s32 to_s32(f32 v)
{
	if (!(v > (f32)-k_screen_limit))
		return v < 0 ? -k_screen_limit : 0;
	if (v >= (f32)k_screen_limit)
		return k_screen_limit;
	return (s32)v;
}

s32 floor_div(s32 a, s32 b)
{
	return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

HudSources makeHudSources(Client &client, IItemMeshClient *items, IWritableShaderSource *shaders,
		gui::IGUIFont *font)
{
	HudSources sources;
	sources.items = items;
	sources.shaders = shaders;
	sources.player = client.getEnv().getLocalPlayer();
	sources.inventory = sources.player ? &sources.player->inventory : nullptr;
	sources.font = font;
	sources.protocol_version = [&client] { return client.getProtoVersion(); };
	sources.camera = [&client](core::matrix4 &view_projection, core::matrix4 &absolute) {
		scene::ISceneManager *smgr = client.getSceneManager();
		scene::ICameraSceneNode *camera = smgr ? smgr->getActiveCamera() : nullptr;
		if (!camera)
			return false;
		view_projection = camera->getProjectionMatrix() * camera->getViewMatrix();
		absolute = camera->getAbsoluteTransformation();
		return true;
	};
	sources.translate = [](const std::wstring &text) { return translate_string(text); };
	if (client.getMinimap()) {
		// Surface maps draw with the minimap shader; without it the map still
		// shows, only without its relief.
		s32 surface_material = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
		if (shaders) {
			ShaderConstants constants;
			ShaderFeatures().setConstants(constants);
			try {
				const u32 shader = shaders->getShader("minimap_shader", constants,
						video::EMT_TRANSPARENT_ALPHA_CHANNEL);
				surface_material = shaders->getShaderInfo(shader).material;
			} catch (const std::exception &e) {
				errorstream << "Hud: the minimap shader failed: " << e.what() << std::endl;
			}
		}
		ITextureSource *textures = items ? items->getTextureSource() : nullptr;
		sources.draw_minimap = [&client, textures, surface_material](
									   const core::rect<s32> &rect) {
			Minimap *minimap = client.getMinimap();
			LocalPlayer *player = client.getEnv().getLocalPlayer();
			if (!minimap || !player || minimap->getModeDef().type == MINIMAP_TYPE_OFF)
				return false;
			MinimapDrawSources draw;
			draw.driver = RenderingEngine::get_video_driver();
			draw.textures = textures;
			draw.ndef = client.getNodeDefManager();
			draw.surface_material = surface_material;
			draw.camera_offset = client.getEnv().getCameraOffset();
			minimap->drawMinimap(draw, rect);
			return true;
		};
	}
	return sources;
}

Hud::Hud(const HudSources &sources) : m_sources(sources)
{
	for (video::SColor &c : m_hbar_colors)
		c = video::SColor(0xFFFFFFFF);

	sanity_check(sources.items && sources.player);
	m_driver = sources.driver ? sources.driver : RenderingEngine::get_video_driver();

	readScalingSetting();
	for (const char *name : k_scaling_settings)
		g_settings->registerChangedCallback(name, setting_changed_callback, this);

	m_tsrc = sources.items->getTextureSource();

	crosshair_argb = setting_color("crosshair_color",
			(u32)setting_integer("crosshair_alpha", 0, 255, 0));
	selectionbox_argb = setting_color("selectionbox_color", 255);

	m_use_crosshair_image = m_tsrc->isKnownSourceImage("crosshair.png");
	m_use_object_crosshair_image = m_tsrc->isKnownSourceImage("object_crosshair.png");

	selection_boxes.clear();

	// Exactly these words: a value in other letters is a typo, not a wish.
	const std::string highlighting = setting_text("node_highlighting");
	if (highlighting == "halo")
		mode = HIGHLIGHT_HALO;
	else if (highlighting == "none")
		mode = HIGHLIGHT_NONE;
	else
		mode = HIGHLIGHT_BOX;

	const f32 line_width = (f32)setting_integer("selectionbox_width", 1, 5, 0);
	m_selection_material.MaterialType = video::EMT_SOLID;
	if (mode == HIGHLIGHT_HALO) {
		m_selection_material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
		if (sources.shaders) {
			ShaderConstants constants;
			ShaderFeatures().setConstants(constants);
			try {
				const u32 shader = sources.shaders->getShader("selection_shader", constants,
						video::EMT_TRANSPARENT_ALPHA_CHANNEL);
				m_selection_material.MaterialType =
						sources.shaders->getShaderInfo(shader).material;
			} catch (const std::exception &e) {
				// Without the shader the halo still shows, only unshaded.
				errorstream << "Hud: the selection shader failed: " << e.what() << std::endl;
			}
		}
		m_selection_material.setTexture(0, m_tsrc->getTextureForMesh("halo.png"));
	} else if (mode == HIGHLIGHT_BOX) {
		m_selection_material.Thickness = line_width;
	}

	m_block_bounds_material.MaterialType = video::EMT_SOLID;
	m_block_bounds_material.Thickness = line_width;

	// The compass quad: the HUD elements turn it for every compass drawn.
	m_rotation_mesh_buffer = new scene::CMeshBuffer<video::S3DVertex>();
	const video::SColor white(0xFFFFFFFF);
	const v3f normal(0, 0, 1);
	const video::S3DVertex vertices[4] = {
			video::S3DVertex(v3f(-1, -1, 0), normal, white, v2f(0, 1)),
			video::S3DVertex(v3f(-1, 1, 0), normal, white, v2f(0, 0)),
			video::S3DVertex(v3f(1, 1, 0), normal, white, v2f(1, 0)),
			video::S3DVertex(v3f(1, -1, 0), normal, white, v2f(1, 1)),
	};
	const u16 indices[6] = {0, 1, 2, 2, 3, 0};
	m_rotation_mesh_buffer->append(vertices, 4, indices, 6);
	m_rotation_mesh_buffer->getMaterial().MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	m_rotation_mesh_buffer->setHardwareMappingHint(scene::EHM_STATIC, scene::EBT_VERTEX_AND_INDEX);
}

Hud::~Hud()
{
	g_settings->deregisterAllChangedCallbacks(this);
	if (m_selection_mesh)
		m_selection_mesh->drop();
	if (m_rotation_mesh_buffer)
		m_rotation_mesh_buffer->drop();
}

v2u32 Hud::currentWindowSize() const
{
	return m_sources.window_size ? m_sources.window_size() : RenderingEngine::getWindowSize();
}

void Hud::readScalingSetting()
{
	f32 scaling = 1.0f;
	std::string text;
	if (g_settings->getNoEx("hud_scaling", text))
		scaling = (f32)std::atof(text.c_str());
	// A text that is no number ("nan") counts as no scaling at all.
	if (std::isnan(scaling))
		scaling = 1.0f;
	m_hud_scaling = std::clamp(scaling, 0.5f, 20.0f);

	const f32 density = RenderingEngine::getDisplayDensity();
	m_scale_factor = m_hud_scaling * density;
	// Density is at most 5 and scaling 20: the size stays far inside s32.
	m_hotbar_imagesize = (s32)(std::floor(density * 48.0f + 0.5f) * m_hud_scaling);
	m_padding = m_hotbar_imagesize / 12;
}

void Hud::resizeHotbar()
{
	const v2u32 window = currentWindowSize();
	if (window == m_screensize)
		return;
	readScalingSetting();
	m_screensize = window;
	m_displaycenter = v2s32((s32)(window.X / 2), (s32)(window.Y / 2));
}

void Hud::drawScaledImage(video::ITexture *texture, const core::rect<s32> &dest,
		const video::SColor *colors)
{
	if (!texture || dest.getWidth() <= 0 || dest.getHeight() <= 0)
		return;
	const core::dimension2d<u32> original = texture->getOriginalSize();
	core::rect<s32> source(0, 0, (s32)original.Width, (s32)original.Height);
	video::ITexture *scaled = guiScalingResizeCached(m_driver, texture, source, dest);
	if (!scaled)
		return;
	if (scaled != texture)
		source = core::rect<s32>(0, 0, dest.getWidth(), dest.getHeight());
	m_driver->draw2DImage(scaled, dest, source, nullptr, colors, true);
}

void Hud::drawItem(const ItemStack &item, const core::rect<s32> &rect, bool selected)
{
	if (selected) {
		if (m_use_hotbar_selected_image) {
			core::rect<s32> grown = rect;
			grown.UpperLeftCorner -= v2s32(2 * m_padding, 2 * m_padding);
			grown.LowerRightCorner += v2s32(2 * m_padding, 2 * m_padding);
			drawScaledImage(m_tsrc->getTexture(m_hotbar_selected_image), grown, m_hbar_colors);
		} else {
			const video::SColor red(0xFFFF0000);
			const s32 x1 = rect.UpperLeftCorner.X, y1 = rect.UpperLeftCorner.Y;
			const s32 x2 = rect.LowerRightCorner.X, y2 = rect.LowerRightCorner.Y;
			const s32 p = m_padding;
			m_driver->draw2DRectangle(red, core::rect<s32>(x1 - p, y1 - p, x2 + p, y1), nullptr);
			m_driver->draw2DRectangle(red, core::rect<s32>(x1 - p, y2, x2 + p, y2 + p), nullptr);
			m_driver->draw2DRectangle(red, core::rect<s32>(x1 - p, y1, x1, y2), nullptr);
			m_driver->draw2DRectangle(red, core::rect<s32>(x2, y1, x2 + p, y2), nullptr);
		}
	}

	if (!m_use_hotbar_image)
		m_driver->draw2DRectangle(video::SColor(0x80000000), rect, nullptr);

	drawItemStack(m_driver, m_sources.font, item, rect, nullptr, m_sources.items,
			selected ? ROTATE_SELECTED : ROTATE_NONE, v3s16(0, 0, 0), v3s16(0, 100, 0));
}

void Hud::drawItems(v2s32 screen_pos, v2s32 screen_offset, s32 item_count, v2f alignment,
		s32 first_index, const InventoryList *list, u16 selected_slot, u16 direction,
		bool hotbar_mode, const std::string &background_image)
{
	const s32 slot_size = m_hotbar_imagesize + 2 * m_padding;
	// Server values: a first index past the count draws an empty row, not
	// a negative one.
	const s32 slots = std::max(item_count - first_index, 0);
	s32 width = (s32)std::min<s64>((s64)slots * slot_size, k_screen_limit);
	s32 height = slot_size;
	const bool vertical = direction == 2 || direction == 3;
	if (vertical)
		std::swap(width, height);

	LocalPlayer *player = m_sources.player;
	m_hotbar_image = background_image.empty() ? player->hotbar_image : background_image;
	m_use_hotbar_image = !m_hotbar_image.empty();

	const f32 pos_x = (f32)screen_pos.X + (f32)to_s32(m_scale_factor * (f32)screen_offset.X);
	const f32 pos_y = (f32)screen_pos.Y + (f32)to_s32(m_scale_factor * (f32)screen_offset.Y);
	const v2s32 upper_left(to_s32(pos_x + (alignment.X - 1.0f) * (f32)width * 0.5f),
			to_s32(pos_y + (alignment.Y - 1.0f) * (f32)height * 0.5f));

	if (player->hotbar_selected_image != m_hotbar_selected_image) {
		m_hotbar_selected_image = player->hotbar_selected_image;
		m_use_hotbar_selected_image = !m_hotbar_selected_image.empty();
	}

	if (m_use_hotbar_image) {
		const s32 half = m_padding / 2;
		const core::rect<s32> dest(upper_left.X - half, upper_left.Y - half,
				upper_left.X + width + half, upper_left.Y + height + half);
		drawScaledImage(m_tsrc->getTexture(m_hotbar_image), dest, m_hbar_colors);
	}

	const s32 end = list ? std::min<s64>(item_count, list->getSize()) : 0;
	const s32 n = end - first_index;
	for (s32 i = std::max(first_index, 0); i < end; ++i) {
		const s32 k = i - first_index;
		v2s32 step;
		switch (direction) {
		case 1:
			step = v2s32(slot_size * (n - 1 - k) + m_padding, m_padding);
			break;
		case 2:
			step = v2s32(m_padding, slot_size * k + m_padding);
			break;
		case 3:
			step = v2s32(m_padding, slot_size * (n - 1 - k) + m_padding);
			break;
		default:
			step = v2s32(slot_size * k + m_padding, m_padding);
			break;
		}
		const v2s32 corner = upper_left + step;
		const core::rect<s32> rect(corner, corner + v2s32(m_hotbar_imagesize, m_hotbar_imagesize));
		drawItem(list->getItem((u32)i), rect, i + 1 == selected_slot);
		if (hotbar_mode && m_sources.hotbar_slot_drawn)
			m_sources.hotbar_slot_drawn(i, rect);
	}
}

bool Hud::hasElementOfType(HudElementType type) const
{
	for (const PlayerHud *list : {&m_sources.player->hud, &m_sources.player->local_hud}) {
		for (u32 id = 0; id < list->size(); ++id) {
			const HudElement *e = list->get(id);
			if (e && e->type == type)
				return true;
		}
	}
	return false;
}

void Hud::drawCrosshair()
{
	const bool object = pointing_at_object;
	const bool use_image = object ? m_use_object_crosshair_image : m_use_crosshair_image;
	if (use_image) {
		video::ITexture *texture = m_tsrc->getTexture(object ? "object_crosshair.png" : "crosshair.png");
		if (!texture)
			return;
		const core::dimension2d<u32> original = texture->getOriginalSize();
		const s32 multiple = (s32)std::max(1.0f, std::floor(m_scale_factor));
		const v2s32 size((s32)original.Width * multiple, (s32)original.Height * multiple);
		const v2s32 corner = m_displaycenter - v2s32(size.X / 2, size.Y / 2);
		const video::SColor colors[4] = {crosshair_argb, crosshair_argb, crosshair_argb,
				crosshair_argb};
		drawScaledImage(texture, core::rect<s32>(corner, corner + size), colors);
		return;
	}

	const v2s32 c = m_displaycenter;
	if (object) {
		const s32 s = (s32)std::floor(m_scale_factor * 8.0f + 0.5f);
		m_driver->draw2DLine(c - v2s32(s, s), c + v2s32(s, s), crosshair_argb);
		m_driver->draw2DLine(v2s32(c.X + s, c.Y - s), v2s32(c.X - s, c.Y + s), crosshair_argb);
	} else {
		const s32 s = (s32)std::floor(m_scale_factor * 10.0f + 0.5f);
		m_driver->draw2DLine(c - v2s32(s, 0), c + v2s32(s, 0), crosshair_argb);
		m_driver->draw2DLine(c - v2s32(0, s), c + v2s32(0, s), crosshair_argb);
	}
}

void Hud::setSelectionPos(const v3f &position, const v3s16 &camera_offset)
{
	m_camera_offset = camera_offset;
	m_selection_pos = position;
	m_selection_pos_with_offset = position -
			v3f(camera_offset.X, camera_offset.Y, camera_offset.Z) * 10.0f;
}

void Hud::updateSelectionMesh(const v3s16 &camera_offset)
{
	m_camera_offset = camera_offset;
	if (mode != HIGHLIGHT_HALO)
		return;

	if (m_selection_mesh) {
		m_selection_mesh->drop();
		m_selection_mesh = nullptr;
	}
	if (selection_boxes.empty())
		return;

	// One halo around all boxes: a box per part would glow at the seams.
	m_halo_boxes.clear();
	aabb3f halo(v3f(100, 100, 100), v3f(-100, -100, -100));
	for (const aabb3f &box : selection_boxes) {
		halo.addInternalPoint(box.MaxEdge);
		halo.addInternalPoint(box.MinEdge);
	}
	m_halo_boxes.push_back(halo);

	f32 uv[24];
	for (int face = 0; face < 6; ++face) {
		uv[face * 4 + 0] = 0;
		uv[face * 4 + 1] = 0;
		uv[face * 4 + 2] = 1;
		uv[face * 4 + 3] = 1;
	}
	m_selection_mesh = convertNodeboxesToMesh(m_halo_boxes, uv, 0.5f);
}

void Hud::drawSelectionMesh()
{
	if (mode == HIGHLIGHT_NONE || (mode == HIGHLIGHT_HALO && !m_selection_mesh))
		return;

	m_driver->setMaterial(m_selection_material);
	const core::matrix4 saved = m_driver->getTransform(video::ETS_WORLD);

	core::matrix4 world;
	world.setRotationRadians(selection_rotation);
	world.setTranslation(m_selection_pos_with_offset);
	m_driver->setTransform(video::ETS_WORLD, world);

	if (mode == HIGHLIGHT_HALO) {
		for (u32 i = 0; i < m_selection_mesh->getMeshBufferCount(); ++i) {
			scene::IMeshBuffer *buffer = m_selection_mesh->getMeshBuffer(i);
			setMeshBufferColor(buffer, selection_mesh_color);
			buffer->setDirty(scene::EBT_VERTEX);
		}
		const video::SColor face(0,
				std::min(255u, selection_mesh_color.getRed() * 3 / 2),
				std::min(255u, selection_mesh_color.getGreen() * 3 / 2),
				std::min(255u, selection_mesh_color.getBlue() * 3 / 2));
		setMeshColorByNormal(m_selection_mesh, selected_face_normal, face);
		for (u32 i = 0; i < m_selection_mesh->getMeshBufferCount(); ++i)
			m_driver->drawMeshBuffer(m_selection_mesh->getMeshBuffer(i));
	} else {
		const video::SColor color(255,
				selectionbox_argb.getRed() * selection_mesh_color.getRed() / 255,
				selectionbox_argb.getGreen() * selection_mesh_color.getGreen() / 255,
				selectionbox_argb.getBlue() * selection_mesh_color.getBlue() / 255);
		for (const aabb3f &box : selection_boxes)
			m_driver->draw3DBox(box, color);
	}

	m_driver->setTransform(video::ETS_WORLD, saved);
}

s32 Hud::toggleBlockBounds()
{
	m_block_bounds_mode = (m_block_bounds_mode + 1) % 3;
	return m_block_bounds_mode;
}

void Hud::drawBlockBounds()
{
	if (m_block_bounds_mode == BLOCK_BOUNDS_OFF)
		return;
	m_driver->setMaterial(m_block_bounds_material);

	const s32 chunk = (s32)std::max<s64>(setting_integer("client_mesh_chunk", 0, 65535, 0), 1);

	const v3s16 standing = m_sources.standing_node ? m_sources.standing_node() :
			m_sources.player->getStandingNodePos();
	const v3s32 block(floor_div(standing.X, 16), floor_div(standing.Y, 16),
			floor_div(standing.Z, 16));
	const v3f base = v3f((f32)block.X, (f32)block.Y, (f32)block.Z) * 160.0f -
			v3f(m_camera_offset.X, m_camera_offset.Y, m_camera_offset.Z) * 10.0f -
			v3f(5.0f, 5.0f, 5.0f);

	const s32 r = m_block_bounds_mode == BLOCK_BOUNDS_CURRENT ?
			0 :
			(s32)std::min<s64>(setting_integer("show_block_bounds_radius_near", 0, 65535, 0), 1000);

	const f32 L = 160.0f;
	const video::SColor red(0xFFFF0000), yellow(0xFFFFFF00);
	auto multiple = [chunk](s32 a, s32 b) { return a % chunk == 0 && b % chunk == 0; };
	const f32 lo = -r * L, hi = (r + 1) * L;
	for (s32 x = -r; x <= r + 1; ++x) {
		const f32 xl = x * L;
		for (s32 y = -r; y <= r + 1; ++y) {
			const f32 yl = y * L;
			m_driver->draw3DLine(base + v3f(xl, yl, lo), base + v3f(xl, yl, hi),
					multiple(block.X + x, block.Y + y) ? red : yellow);
			m_driver->draw3DLine(base + v3f(xl, lo, yl), base + v3f(xl, hi, yl),
					multiple(block.X + x, block.Z + y) ? red : yellow);
			m_driver->draw3DLine(base + v3f(lo, xl, yl), base + v3f(hi, xl, yl),
					multiple(block.Y + x, block.Z + y) ? red : yellow);
		}
	}
}
