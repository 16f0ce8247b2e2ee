#include "client/textures/item_stack_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/mesh/mesh_sources.h"
#include "client/mesh/mesh_utilities.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/gui_scaling.h"
#include "engine/core/matrix4.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "script/api/mod_api_util.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"

namespace
{

struct RotationTimeInfo
{
	u64 time = 0;
	// Compared only, never dereferenced: the mesh may be gone.
	scene::IMesh *mesh = nullptr;
};

RotationTimeInfo rotation_time_infos[IT_ROT_COUNT];

// The part of r inside clip; an empty rectangle at its edge when they do
// not meet.
core::rect<s32> clipped(core::rect<s32> r, const core::rect<s32> &clip)
{
	r.UpperLeftCorner.X = std::max(r.UpperLeftCorner.X, clip.UpperLeftCorner.X);
	r.UpperLeftCorner.Y = std::max(r.UpperLeftCorner.Y, clip.UpperLeftCorner.Y);
	r.LowerRightCorner.X = std::min(r.LowerRightCorner.X, clip.LowerRightCorner.X);
	r.LowerRightCorner.Y = std::min(r.LowerRightCorner.Y, clip.LowerRightCorner.Y);
	r.UpperLeftCorner.X = std::min(r.UpperLeftCorner.X, r.LowerRightCorner.X);
	r.UpperLeftCorner.Y = std::min(r.UpperLeftCorner.Y, r.LowerRightCorner.Y);
	return r;
}

// Left-handed orthographic projection with OpenGL's depth range.
core::matrix4 ortho_lh(f32 width, f32 height, f32 z_near, f32 z_far)
{
	core::matrix4 m;
	m[0] = 2.0f / width;
	m[5] = 2.0f / height;
	m[10] = 2.0f / (z_far - z_near);
	m[14] = (z_far + z_near) / (z_near - z_far);
	return m;
}

// Draws texture stretched into rect through the GUI scaling cache.
void draw_image(video::IVideoDriver *driver, video::ITexture *texture,
		const core::rect<s32> &rect, const core::rect<s32> *clip, const video::SColor *colors)
{
	if (rect.LowerRightCorner.X <= rect.UpperLeftCorner.X ||
			rect.LowerRightCorner.Y <= rect.UpperLeftCorner.Y)
		return;
	core::rect<s32> source(core::vector2d<s32>(0, 0), texture->getOriginalSize());
	video::ITexture *scaled = guiScalingResizeCached(driver, texture, source, rect);
	if (!scaled)
		return;
	if (scaled != texture)
		source = core::rect<s32>(0, 0, rect.getWidth(), rect.getHeight());
	driver->draw2DImage(scaled, rect, source, clip, colors, true);
}

void draw_mesh(video::IVideoDriver *driver, const ItemStack &item, ItemMesh &imesh,
		const core::rect<s32> &rect, const core::rect<s32> &view, IItemMeshClient *client,
		ItemRotationKind rotation_kind, const v3s16 &rotation, const v3s16 &rotation_speed,
		bool animations)
{
	scene::IMesh *mesh = imesh.mesh;
	driver->clearBuffers(video::ECBF_DEPTH, video::SColor(0), 1.0f);

	const u64 now = porting::getTimeMs();
	f32 delta = 0;
	if (rotation_kind == ROTATE_SHARED) {
		delta = (f32)(now % 100000);
	} else if (rotation_kind < ROTATE_SHARED) {
		RotationTimeInfo &info = rotation_time_infos[rotation_kind];
		if (info.mesh == mesh) {
			const u64 elapsed = now >= info.time ? now - info.time : info.time - now;
			delta = (f32)(elapsed % 100000);
		} else {
			info.time = now;
			info.mesh = mesh;
		}
	}

	const core::rect<s32> old_viewport = driver->getViewPort();
	const core::matrix4 old_projection = driver->getTransform(video::ETS_PROJECTION);
	const core::matrix4 old_view = driver->getTransform(video::ETS_VIEW);

	const f32 vw = (f32)view.getWidth();
	const f32 vh = (f32)view.getHeight();
	const f32 rw = (f32)rect.getWidth();
	const f32 rh = (f32)rect.getHeight();
	const core::matrix4 projection = ortho_lh(2.0f, 2.0f, -1.0f, 100.0f);
	// A clipped view keeps the mesh where the whole rectangle puts it.
	core::matrix4 view_matrix = ortho_lh(2.0f * vw / rw, 2.0f * vh / rh, -1.0f, 100.0f);
	view_matrix.setTranslation(v3f(
			(f32)((rect.UpperLeftCorner.X + rect.LowerRightCorner.X) -
					(view.UpperLeftCorner.X + view.LowerRightCorner.X)) / vw,
			(f32)((view.UpperLeftCorner.Y + view.LowerRightCorner.Y) -
					(rect.UpperLeftCorner.Y + rect.LowerRightCorner.Y)) / vh,
			0.0f));

	core::matrix4 world;
	if (animations) {
		const f32 turns = 3.6f * (delta / 5000.0f);
		const v3f degrees((f32)rotation_speed.X * turns + rotation.X,
				(f32)rotation_speed.Y * turns + rotation.Y,
				(f32)rotation_speed.Z * turns + rotation.Z);
		world.setRotationRadians(degrees * (f32)(M_PI / 180.0));
	}

	driver->setTransform(video::ETS_WORLD, world);
	driver->setTransform(video::ETS_PROJECTION, projection);
	driver->setTransform(video::ETS_VIEW, view_matrix);
	driver->setViewPort(view);

	IItemVisualsSource *visuals = client->getItemVisuals();
	const video::SColor base_color = visuals->getItemstackColor(item, client);
	const u32 count = std::min<u32>(mesh->getMeshBufferCount(), (u32)imesh.buffer_info.size());
	for (u32 i = 0; i < count; ++i) {
		scene::IMeshBuffer *buf = mesh->getMeshBuffer(i);
		ItemMeshBufferInfo &info = imesh.buffer_info[i];
		const video::SColor color = info.override_color_set ? info.override_color : base_color;
		if (!info.color_applied || info.applied_color != color) {
			info.color_applied = true;
			info.applied_color = color;
			if (imesh.needs_shading)
				colorizeMeshBuffer(buf, color, 0.5f, v3f(-0.3f, -0.6f, 0.2f));
			else
				setMeshBufferColor(buf, color);
		}
		video::SMaterial &material = buf->getMaterial();
		if (info.animation_info)
			info.animation_info->updateTexture(material, client->getAnimationTime());
		driver->setMaterial(material);
		driver->drawMeshBuffer(buf);
	}

	driver->setTransform(video::ETS_VIEW, old_view);
	driver->setTransform(video::ETS_PROJECTION, old_projection);
	driver->setViewPort(old_viewport);
}

void draw_wear_bar(video::IVideoDriver *driver, const ItemStack &item,
		const core::rect<s32> &rect, const core::rect<s32> *clip, IItemMeshClient *client)
{
	const f32 wear = item.wear / 65535.0f;
	video::SColor color;
	if (std::optional<WearBarParams> params = item.getWearBarParams(client->getItemDefManager()))
		color = params->getWearBarColor(1.0f - wear);
	else
		color = defaultWearBarColor(wear);

	const f32 dx = rect.getWidth() / 16.0f;
	const f32 dy = rect.getHeight() / 16.0f;
	const s32 x1 = (s32)(rect.UpperLeftCorner.X + dx);
	const s32 x2 = (s32)(rect.LowerRightCorner.X - dx);
	const s32 y2 = (s32)(rect.LowerRightCorner.Y - dy);
	const s32 y1 = (s32)(rect.LowerRightCorner.Y - 2 * dy);
	const s32 mid = (s32)(wear * x1 + (1.0f - wear) * x2);
	driver->draw2DRectangle(color, core::rect<s32>(x1, y1, mid, y2), clip);
	driver->draw2DRectangle(video::SColor(255, 0, 0, 0), core::rect<s32>(mid, y1, x2, y2), clip);
}

void draw_count(gui::IGUIFont *font, const ItemStack &item, const core::rect<s32> &rect,
		const core::rect<s32> &view)
{
	std::string place;
	const std::string &count_meta = item.metadata.getString("count_meta", &place);
	if (!font || (item.count < 2 && count_meta.empty()))
		return;
	const std::string text = count_meta.empty() ? std::to_string(item.count) : count_meta;
	const std::wstring shown = utf8_to_wide(text);
	const core::dimension2d<u32> size = font->getDimension(utf8_to_wide(unescape_enriched(text)).c_str());
	const s32 width = (s32)std::min<u32>(size.Width, 1u << 30);
	const s32 height = (s32)std::min<u32>(size.Height, 1u << 30);

	core::rect<s32> place_rect(rect.LowerRightCorner.X - width, rect.LowerRightCorner.Y - height,
			rect.LowerRightCorner.X, rect.LowerRightCorner.Y);
	std::string alignment_place;
	const int alignment =
			std::atoi(item.metadata.getString("count_alignment", &alignment_place).c_str());
	if (alignment != 0) {
		const s32 left = rect.UpperLeftCorner.X, right = rect.LowerRightCorner.X;
		const s32 top = rect.UpperLeftCorner.Y, bottom = rect.LowerRightCorner.Y;
		s32 x = place_rect.UpperLeftCorner.X;
		s32 y = place_rect.UpperLeftCorner.Y;
		switch (alignment & 3) {
		case 1: x = left; break;
		case 2: x = (left + right - width) / 2; break;
		case 3: x = right - width; break;
		default: break;
		}
		switch ((alignment >> 2) & 3) {
		case 1: y = top; break;
		case 2: y = (top + bottom - height) / 2; break;
		case 3: y = bottom - height; break;
		default: break;
		}
		place_rect = core::rect<s32>(x, y, x + width, y + height);
	}
	font->draw(shown.c_str(), place_rect, video::SColor(255, 255, 255, 255), false, false, &view);
}

} // namespace

video::SColor defaultWearBarColor(f32 wear_fraction)
{
	const s32 i = (s32)std::floor(600.0f * wear_fraction);
	if (i >= 511)
		return video::SColor(255, 255, 0, 0);
	const s32 k = std::min(i, 501) + 10;
	if (k <= 255)
		return video::SColor(255, k, 255, 0);
	return video::SColor(255, 255, 511 - k, 0);
}

void resetItemRotationTimes()
{
	for (RotationTimeInfo &info : rotation_time_infos)
		info = RotationTimeInfo();
}

void drawItemStack(video::IVideoDriver *driver, gui::IGUIFont *font, const ItemStack &item,
		const core::rect<s32> &rect, const core::rect<s32> *clip, IItemMeshClient *client,
		ItemRotationKind rotation_kind, const v3s16 &rotation, const v3s16 &rotation_speed)
{
	if (item.count == 0) {
		if (rotation_kind < ROTATE_SHARED)
			rotation_time_infos[rotation_kind].mesh = nullptr;
		return;
	}

	const bool animations = g_settings && g_settings->getFlag("inventory_items_animations");
	const ItemDefinition &def = item.getDefinition(client->getItemDefManager());
	IItemVisualsSource *visuals = client->getItemVisuals();
	video::ITexture *texture = visuals ? visuals->getInventoryTexture(item, client) : nullptr;
	video::ITexture *overlay = visuals ? visuals->getInventoryOverlayTexture(item, client) : nullptr;

	const core::rect<s32> view = clip ? clipped(rect, *clip) : rect;

	ItemMesh *imesh = visuals ? visuals->getItemMesh(item, client) : nullptr;
	const bool mesh_path = ((animations && rotation_kind < ROTATE_NONE) || !texture) && imesh &&
			imesh->mesh;
	if (mesh_path) {
		// A view with no area would divide by nothing below.
		if (view.getWidth() > 0 && view.getHeight() > 0 && rect.getWidth() > 0 &&
				rect.getHeight() > 0)
			draw_mesh(driver, item, *imesh, rect, view, client, rotation_kind, rotation,
					rotation_speed, animations);
		if (!texture && def.type == ITEM_NODE && overlay)
			draw_image(driver, overlay, rect, clip, nullptr);
	} else {
		video::SColor color(0xFFFFFFFF);
		if (texture) {
			color = visuals->getItemstackColor(item, client);
		} else {
			texture = client->getTextureSource()->getTexture("no_texture.png");
			if (!texture)
				return;
		}
		const video::SColor colors[4] = {color, color, color, color};
		draw_image(driver, texture, rect, clip, colors);
		if (overlay)
			draw_image(driver, overlay, rect, clip, nullptr);
	}

	if (def.type == ITEM_TOOL && item.wear != 0)
		draw_wear_bar(driver, item, rect, clip, client);

	draw_count(font, item, rect, view);
}

void drawItemStack(video::IVideoDriver *driver, gui::IGUIFont *font, const ItemStack &item,
		const core::rect<s32> &rect, const core::rect<s32> *clip, IItemMeshClient *client,
		ItemRotationKind rotation_kind)
{
	drawItemStack(driver, font, item, rect, clip, client, rotation_kind, v3s16(0, 0, 0),
			v3s16(0, 100, 0));
}
