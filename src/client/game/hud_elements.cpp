// The HUD elements that servers and client mods place: images, text, stat
// bars, item rows, waypoints, compasses, the minimap and the hotbar. Every
// value comes from a server or a mod, so sizes and positions are
// saturated before they reach integer maths or the driver, and repeated
// drawing stops at the window's edge.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/enriched_string.h"
#include "base/text/string.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/mesh/mesh_sources.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/S3DVertex.h"
#include "world/items/inventory.h"

namespace
{

// Far off any window, yet sums of a few stay inside s32.
constexpr s32 k_limit = 1 << 28;

// A cast toward zero that saturates, NaN giving 0.
s32 saturate(f64 v)
{
	if (std::isnan(v))
		return 0;
	if (v <= (f64)-k_limit)
		return -k_limit;
	if (v >= (f64)k_limit)
		return k_limit;
	return (s32)v;
}

v2s32 saturate(v2f v, f32 factor)
{
	return v2s32(saturate((f64)v.X * factor), saturate((f64)v.Y * factor));
}

// The alignment term of an anchor: (align − 1) × extent × 0.5, truncated.
s32 align_shift(f32 align, s32 extent)
{
	return saturate(((f64)align - 1.0) * extent * 0.5);
}

core::rect<s32> moved(core::rect<s32> r, v2s32 by)
{
	r.UpperLeftCorner += by;
	r.LowerRightCorner += by;
	return r;
}

const wchar_t k_reference_text[] = L"Some unimportant example String";

} // namespace

void Hud::drawPartialImage(video::ITexture *texture, const core::rect<s32> &dest,
		const core::rect<s32> &source)
{
	if (dest.getWidth() <= 0 || dest.getHeight() <= 0)
		return;
	m_driver->draw2DImage(texture, dest, source, nullptr, m_hbar_colors, true);
}

gui::IGUIFont *Hud::textFont(u32 size, u32 style) const
{
	if (m_sources.text_font)
		return m_sources.text_font(size, style);
	return m_sources.font;
}

std::wstring Hud::serverText(const std::string &text) const
{
	std::wstring wide = utf8_to_wide(text);
	if (m_sources.translate)
		wide = m_sources.translate(wide);
	// Colour and translation escapes are for coloured text, not labels.
	return EnrichedString(wide).getString();
}

bool Hud::calculateScreenPos(const v3s16 &camera_offset, const HudElement *e, v2s32 *pos)
{
	core::matrix4 view_projection, absolute;
	if (!m_sources.camera || !m_sources.camera(view_projection, absolute))
		return false;
	const v3f p = e->world_pos * 10.0f -
			v3f(camera_offset.X, camera_offset.Y, camera_offset.Z) * 10.0f;
	const f32 in[4] = {p.X, p.Y, p.Z, 1.0f};
	f32 clip[4];
	for (int i = 0; i < 4; ++i)
		clip[i] = in[0] * view_projection[i] + in[1] * view_projection[4 + i] +
				in[2] * view_projection[8 + i] + in[3] * view_projection[12 + i];
	// NaN world positions fail here too: nothing is drawn for them.
	if (!(clip[3] >= 0.0f))
		return false;
	const f32 r = clip[3] == 0.0f ? 1.0f : 1.0f / clip[3];
	*pos = v2s32(saturate((f64)m_screensize.X * (clip[0] * r * 0.5f + 0.5f)),
			saturate((f64)m_screensize.Y * (0.5f - clip[1] * r * 0.5f)));
	return true;
}

void Hud::drawLuaElements(const v3s16 &camera_offset, bool hide_hideable)
{
	gui::IGUIFont *default_font = textFont(0, 0);
	m_reference_line_height = default_font ?
			(s32)default_font->getDimension(k_reference_text).Height : 0;

	LocalPlayer *player = m_sources.player;
	m_minimap_rect = core::rect<s32>();
	m_elements.clear();
	m_elements.reserve(player->hud.size() + player->local_hud.size() + 2);
	for (const PlayerHud *list : {&player->hud, &player->local_hud})
		for (u32 id = 0; id < list->size(); ++id)
			if (const HudElement *e = list->get(id))
				m_elements.push_back(e);

	const u16 protocol = m_sources.protocol_version ? m_sources.protocol_version() : 0;
	if (protocol != 0 && protocol < 44 && (player->hud_flags & HUD_FLAG_MINIMAP_VISIBLE)) {
		m_builtin_minimap = HudElement();
		m_builtin_minimap.type = HUD_ELEM_MINIMAP;
		m_builtin_minimap.position = v2f(1, 0);
		m_builtin_minimap.alignment = v2f(-1, 1);
		m_builtin_minimap.offset = v2f(-10, 10);
		m_builtin_minimap.size = v2f(256, 256);
		m_elements.push_back(&m_builtin_minimap);
	}
	if (protocol != 0 && protocol < 46 && (player->hud_flags & HUD_FLAG_HOTBAR_VISIBLE)) {
		m_builtin_hotbar = HudElement();
		m_builtin_hotbar.type = HUD_ELEM_HOTBAR;
		m_builtin_hotbar.position = v2f(0.5f, 1);
		m_builtin_hotbar.alignment = v2f(0, -1);
		m_builtin_hotbar.offset = v2f(0, -4);
		m_elements.push_back(&m_builtin_hotbar);
	}

	std::stable_sort(m_elements.begin(), m_elements.end(),
			[](const HudElement *a, const HudElement *b) { return a->z_index < b->z_index; });

	for (const HudElement *e : m_elements) {
		if (hide_hideable && e->hideable)
			continue;
		v2s32 pos(saturate(std::floor((f64)m_screensize.X * e->position.X + 0.5)),
				saturate(std::floor((f64)m_screensize.Y * e->position.Y + 0.5)));
		switch (e->type) {
		case HUD_ELEM_IMAGE_WAYPOINT:
			if (!calculateScreenPos(camera_offset, e, &pos))
				break;
			[[fallthrough]];
		case HUD_ELEM_IMAGE: {
			video::ITexture *texture = m_tsrc->getTexture(e->text);
			if (!texture)
				break;
			const core::dimension2d<u32> original = texture->getOriginalSize();
			const s32 w = e->scale.X >= 0 ?
					saturate((f64)e->scale.X * original.Width * m_scale_factor) :
					saturate((f64)e->scale.X * -0.01 * m_screensize.X);
			const s32 h = e->scale.Y >= 0 ?
					saturate((f64)e->scale.Y * original.Height * m_scale_factor) :
					saturate((f64)e->scale.Y * -0.01 * m_screensize.Y);
			const v2s32 corner = pos + saturate(e->offset, m_scale_factor) +
					v2s32(align_shift(e->alignment.X, w), align_shift(e->alignment.Y, h));
			drawScaledImage(texture, core::rect<s32>(corner, corner + v2s32(w, h)), m_hbar_colors);
			break;
		}
		case HUD_ELEM_TEXT:
			drawTextElement(e, pos);
			break;
		case HUD_ELEM_STATBAR:
			drawStatbar(e, pos);
			break;
		case HUD_ELEM_INVENTORY: {
			const InventoryList *list =
					m_sources.inventory ? m_sources.inventory->getList(e->text) : nullptr;
			if (!list)
				warningstream << "HUD: Unknown inventory list. name=" << e->text << std::endl;
			drawItems(pos, v2s32(saturate(e->offset.X), saturate(e->offset.Y)),
					(s32)std::min<u32>(e->number, (u32)k_limit), e->alignment, 0, list,
					(u16)e->item, (u16)e->direction, false, e->text2);
			break;
		}
		case HUD_ELEM_WAYPOINT:
			drawWaypoint(e, camera_offset);
			break;
		case HUD_ELEM_COMPASS:
			drawCompass(e, pos);
			break;
		case HUD_ELEM_MINIMAP:
			drawMinimapElement(e, pos);
			break;
		case HUD_ELEM_HOTBAR:
			drawHotbarElement(e, pos);
			break;
		default:
			infostream << "Hud::drawLuaElements: ignoring drawform " << (s32)e->type
					   << " due to unrecognized type" << std::endl;
		}
	}
}

void Hud::drawTextElement(const HudElement *e, v2s32 pos)
{
	const u32 base_size = m_sources.default_font_size;
	// A size factor of a million is no font anyone can draw; the font
	// engine caches every size asked for, so keep to a sane range.
	const u32 size = e->size.X > 0 ?
			(u32)std::clamp<f64>((f64)base_size * e->size.X, 1.0, 1000.0) :
			0;
	gui::IGUIFont *font = textFont(size, e->style & 7);
	if (!font)
		return;
	const video::SColor color(e->number < 0x1000000 ? (e->number | 0xFF000000) : e->number);
	const EnrichedString text(unescape_string(utf8_to_wide(e->text), L'\\'), color);
	if (text.size() == 0)
		return;
	const core::dimension2d<u32> whole = font->getDimension(text.getString().c_str());
	s32 y = saturate(((f64)whole.Height / 2.0) * ((f64)e->alignment.Y - 1.0));
	const v2s32 base = pos + saturate(e->offset, m_scale_factor);
	const v2s32 line_size(saturate(m_scale_factor),
			saturate((f64)m_scale_factor * m_reference_line_height));

	const std::wstring &chars = text.getString();
	size_t start = 0;
	while (start <= chars.size()) {
		size_t end = chars.find(L'\n', start);
		if (end == std::wstring::npos)
			end = chars.size();
		const EnrichedString line = text.substr(start, end - start);
		const core::dimension2d<u32> dim = font->getDimension(line.getString().c_str());
		const s32 x = saturate(((f64)dim.Width / 2.0) * ((f64)e->alignment.X - 1.0));
		const v2s32 corner = base + v2s32(x, y);
		// Lines below the window cannot come back into view.
		if (corner.Y >= (s32)m_screensize.Y)
			break;
		const core::rect<s32> rect(corner, corner + line_size);
		if (!(m_sources.draw_colored_text && font->getType() == gui::EGFT_CUSTOM &&
				    m_sources.draw_colored_text(font, line, rect)))
			font->draw(line.getString().c_str(), rect, color, false, false, nullptr);
		y = saturate((f64)y + dim.Height);
		start = end + 1;
	}
}

void Hud::drawStatbar(const HudElement *e, v2s32 pos)
{
	video::ITexture *texture = m_tsrc->getTexture(e->text);
	if (!texture)
		return;
	video::ITexture *background = e->text2.empty() ? nullptr : m_tsrc->getTexture(e->text2);

	const core::dimension2d<u32> original = texture->getOriginalSize();
	const v2s32 tex_size((s32)original.Width, (s32)original.Height);
	const v2s32 item_size = (e->size.X == 0 && e->size.Y == 0) ?
			v2s32(saturate((f64)tex_size.X * m_scale_factor),
					saturate((f64)tex_size.Y * m_scale_factor)) :
			saturate(e->size, m_scale_factor);
	// Nothing of an empty item shows, and its steps would never leave the
	// window below.
	if (item_size.X <= 0 || item_size.Y <= 0)
		return;

	v2s32 p = pos + v2s32(saturate((f64)m_scale_factor * saturate(e->offset.X)),
			saturate((f64)m_scale_factor * saturate(e->offset.Y)));
	v2s32 step;
	switch (e->direction) {
	case 1:
		step = v2s32(-1, 0);
		break;
	case 2:
		step = v2s32(0, 1);
		break;
	case 3:
		step = v2s32(0, -1);
		break;
	default:
		step = v2s32(1, 0);
	}

	auto half = [](v2s32 size, v2s32 dir) {
		core::rect<s32> r(0, 0, size.X - std::abs(dir.X) * size.X / 2,
				size.Y - std::abs(dir.Y) * size.Y / 2);
		if (dir.X == -1)
			r = moved(r, v2s32(size.X / 2, 0));
		if (dir.Y == -1)
			r = moved(r, v2s32(0, size.Y / 2));
		return r;
	};
	const v2s32 advance(step.X * item_size.X, step.Y * item_size.Y);
	const v2s32 screen((s32)m_screensize.X, (s32)m_screensize.Y);
	// Counts come from servers: once the next item lies wholly past the
	// window in the direction of travel, none after it can show.
	auto past_window = [&]() {
		return (step.X > 0 && p.X >= screen.X) || (step.X < 0 && p.X + item_size.X <= 0) ||
				(step.Y > 0 && p.Y >= screen.Y) || (step.Y < 0 && p.Y + item_size.Y <= 0) ||
				std::abs(p.X) >= k_limit || std::abs(p.Y) >= k_limit;
	};

	const s32 count = (s32)e->number;
	const s32 maximum = (s32)e->item;
	if (count >= 2) {
		for (s32 i = 0; i < count / 2 && !past_window(); ++i) {
			drawScaledImage(texture, core::rect<s32>(p, p + item_size), m_hbar_colors);
			p += advance;
		}
	}
	if (count % 2 == 1 && !past_window()) {
		const core::rect<s32> dest = moved(half(item_size, step), p);
		drawPartialImage(texture, dest, half(tex_size, step));
		if (count < maximum && background) {
			const v2s32 back_step(-step.X, -step.Y);
			const core::rect<s32> back = moved(half(item_size, back_step), p);
			const core::dimension2d<u32> bo = background->getOriginalSize();
			drawPartialImage(background, back, half(v2s32((s32)bo.Width, (s32)bo.Height), back_step));
			p += advance;
		}
	}
	if (count < maximum && background) {
		const core::dimension2d<u32> bo = background->getOriginalSize();
		for (s32 i = count / 2 + (count % 2 == 1 ? 1 : 0); i < maximum / 2; ++i) {
			if (past_window())
				return;
			drawScaledImage(background, core::rect<s32>(p, p + item_size), m_hbar_colors);
			p += advance;
		}
		if (maximum % 2 == 1 && !past_window()) {
			const core::rect<s32> dest = moved(half(item_size, step), p);
			drawPartialImage(background, dest, half(v2s32((s32)bo.Width, (s32)bo.Height), step));
		}
	}
}

void Hud::drawWaypoint(const HudElement *e, const v3s16 &camera_offset)
{
	v2s32 pos;
	if (!calculateScreenPos(camera_offset, e, &pos))
		return;
	pos += v2s32(saturate(e->offset.X), saturate(e->offset.Y));
	gui::IGUIFont *font = textFont(0, 0);
	if (!font)
		return;
	const video::SColor color(e->number | 0xFF000000);
	const std::wstring label = serverText(e->name);
	// item is precision + 1; a huge one still only means "many decimals".
	const u32 precision = e->item == 0 ? 10 : e->item - 1;
	const s32 line = m_reference_line_height;
	const s32 full_height = precision > 0 ? line * 2 : line;

	const core::dimension2d<u32> size = font->getDimension(label.c_str());
	const s32 y = saturate((f64)pos.Y + (f64)full_height * ((f64)e->alignment.Y - 1.0) * 0.5);
	const s32 x = pos.X + align_shift(e->alignment.X, (s32)std::min<u32>(size.Width, k_limit));
	font->draw(label.c_str(), core::rect<s32>(x, y, x + (s32)size.Width, y + full_height), color);

	if (precision == 0)
		return;
	const v3f player_pos = m_sources.player->getPosition() / 10.0f;
	const f64 distance = (f64)player_pos.getDistanceFrom(e->world_pos);
	const f64 rounded = std::floor(distance * precision) / precision;
	char number[64];
	std::snprintf(number, sizeof(number), "%g", rounded);
	const std::wstring text = serverText(std::string(number) + e->text);
	const core::dimension2d<u32> size2 = font->getDimension(text.c_str());
	const s32 x2 = pos.X + align_shift(e->alignment.X, (s32)std::min<u32>(size2.Width, k_limit));
	font->draw(text.c_str(),
			core::rect<s32>(x2, y + line, x2 + (s32)size2.Width, y + full_height + line), color);
}

void Hud::drawCompass(const HudElement *e, v2s32 pos)
{
	video::ITexture *texture = m_tsrc->getTexture(e->text);
	if (!texture)
		return;
	const s32 w = e->size.X < 0 ? saturate((f64)e->size.X * -0.01 * m_screensize.X) :
			saturate(e->size.X);
	const s32 h = e->size.Y < 0 ? saturate((f64)e->size.Y * -0.01 * m_screensize.Y) :
			saturate(e->size.Y);
	if (w <= 0 || h <= 0)
		return;
	core::matrix4 view_projection, absolute;
	if (!m_sources.camera || !m_sources.camera(view_projection, absolute))
		return;
	v3f forward(0, 0, 1);
	absolute.rotateVect(forward);
	f64 yaw = std::atan2((f64)forward.X, (f64)forward.Z) * 180.0 / M_PI;
	if (std::isnan(yaw))
		yaw = 0;
	if (yaw < 0)
		yaw += 360;
	if (yaw >= 360)
		yaw -= 360;
	s32 angle = ((s32)-yaw + (s32)(e->number % 360)) % 360;

	const v2s32 corner = pos + saturate(e->offset, m_hud_scaling) +
			v2s32(align_shift(e->alignment.X, w), align_shift(e->alignment.Y, h));
	const core::rect<s32> rect(corner, corner + v2s32(w, h));
	if (e->direction > 3)
		return;
	if (e->direction == 1 || e->direction == 3)
		angle = -angle;
	if (e->direction <= 1)
		drawCompassRotate(e, texture, rect, angle);
	else
		drawCompassScroll(e, texture, rect, angle);
}

void Hud::drawCompassRotate(const HudElement *, video::ITexture *texture,
		const core::rect<s32> &rect, s32 angle)
{
	const core::rect<s32> saved_viewport = m_driver->getViewPort();
	const core::matrix4 saved_projection = m_driver->getTransform(video::ETS_PROJECTION);
	const core::matrix4 saved_view = m_driver->getTransform(video::ETS_VIEW);

	m_driver->setViewPort(rect);
	m_driver->setTransform(video::ETS_PROJECTION, core::matrix4());
	m_driver->setTransform(video::ETS_VIEW, core::matrix4());
	core::matrix4 world;
	world.setRotationRadians(v3f(0, 0, (f32)(angle * M_PI / 180.0)));
	m_driver->setTransform(video::ETS_WORLD, world);

	video::SMaterial &material = m_rotation_mesh_buffer->getMaterial();
	material.setTexture(0, texture);
	m_driver->setMaterial(material);
	m_driver->drawMeshBuffer(m_rotation_mesh_buffer);

	m_driver->setTransform(video::ETS_WORLD, core::matrix4());
	m_driver->setTransform(video::ETS_VIEW, saved_view);
	m_driver->setTransform(video::ETS_PROJECTION, saved_projection);
	m_driver->setViewPort(saved_viewport);
}

void Hud::drawCompassScroll(const HudElement *e, video::ITexture *texture,
		const core::rect<s32> &rect, s32 angle)
{
	const core::dimension2d<u32> original = texture->getOriginalSize();
	const s32 h = rect.getHeight(), w = rect.getWidth();
	const v2s32 tile(saturate((f64)original.Width * e->scale.X * h / original.Height),
			saturate((f64)h * e->scale.Y));
	if (tile.X <= 0 || tile.Y <= 0)
		return;
	core::rect<s32> dest = moved(core::rect<s32>(0, 0, tile.X, tile.Y),
			rect.UpperLeftCorner + v2s32((w - tile.X) / 2, (h - tile.Y) / 2) +
					v2s32((s32)((s64)angle * tile.X / 360), 0));
	// Tiles far wider than the rectangle move in one stride, not a loop.
	if (dest.UpperLeftCorner.X > rect.UpperLeftCorner.X) {
		const s32 steps = (dest.UpperLeftCorner.X - rect.UpperLeftCorner.X + tile.X - 1) / tile.X;
		dest = moved(dest, v2s32(-steps * tile.X, 0));
	}
	const core::dimension2d<u32> size = original;
	const core::rect<s32> source(0, 0, (s32)size.Width, (s32)size.Height);
	// Tiles off the window are skipped, so a huge rectangle of thin tiles
	// costs no more than the window holds.
	if (dest.LowerRightCorner.X < 0) {
		const s32 steps = -dest.LowerRightCorner.X / tile.X;
		dest = moved(dest, v2s32(steps * tile.X, 0));
	}
	const s32 right = std::min(rect.LowerRightCorner.X, (s32)m_screensize.X);
	while (dest.UpperLeftCorner.X < right) {
		m_driver->draw2DImage(texture, dest, source, &rect, m_hbar_colors, true);
		dest = moved(dest, v2s32(tile.X, 0));
	}
}

void Hud::drawMinimapElement(const HudElement *e, v2s32 pos)
{
	if (!m_sources.draw_minimap || m_minimap_hidden)
		return;
	v2s32 size;
	if (e->size.X < 0)
		size.X = size.Y = saturate((f64)e->size.X * -0.01 * m_screensize.X);
	else if (e->size.Y < 0)
		size.X = size.Y = saturate((f64)e->size.Y * -0.01 * m_screensize.Y);
	else
		size = saturate(e->size, m_scale_factor);
	if (size.X <= 0 || size.Y <= 0)
		return;
	const v2s32 corner = pos + saturate(e->offset, m_scale_factor) +
			v2s32(align_shift(e->alignment.X, size.X), align_shift(e->alignment.Y, size.Y));
	const core::rect<s32> rect(corner, corner + size);
	if (!m_sources.draw_minimap(rect))
		return;
	core::rect<s32> &span = m_minimap_rect;
	if (span.getWidth() <= 0) {
		span = rect;
		return;
	}
	span.UpperLeftCorner.X = std::min(span.UpperLeftCorner.X, rect.UpperLeftCorner.X);
	span.UpperLeftCorner.Y = std::min(span.UpperLeftCorner.Y, rect.UpperLeftCorner.Y);
	span.LowerRightCorner.X = std::max(span.LowerRightCorner.X, rect.LowerRightCorner.X);
	span.LowerRightCorner.Y = std::max(span.LowerRightCorner.Y, rect.LowerRightCorner.Y);
}

void Hud::drawHotbarElement(const HudElement *e, v2s32 pos)
{
	if (m_sources.hotbar_cleared)
		m_sources.hotbar_cleared();
	const InventoryList *main = m_sources.inventory ? m_sources.inventory->getList("main") : nullptr;
	if (!main)
		return;
	LocalPlayer *player = m_sources.player;
	const s32 n = player->getMaxHotbarItemcount();
	const u16 selected = player->getWieldIndex();
	const v2s32 offset(saturate(e->offset.X), saturate(e->offset.Y));
	const f32 row_width = (f32)n * (f32)(m_hotbar_imagesize + 2 * m_padding);
	const v2u32 window = currentWindowSize();
	f32 max_width = 1.0f;
	g_settings->getFloatNoEx("hud_hotbar_max_width", max_width);
	if (max_width >= row_width / (f32)std::max<u32>(window.X, 1)) {
		drawItems(pos, offset, n, e->alignment, 0, main, selected + 1, (u16)e->direction, true);
	} else {
		drawItems(pos - v2s32(0, m_hotbar_imagesize + m_padding), offset, n / 2, e->alignment, 0,
				main, selected + 1, (u16)e->direction, true);
		drawItems(pos, offset, n, e->alignment, n / 2, main, selected + 1, (u16)e->direction, true);
	}
}
