#include "gui/menus/menu_layers.h"

#include <algorithm>

namespace menu_layers
{

namespace
{
// Room kept around the header, and how far the form's area reaches up.
constexpr s32 k_header_margin = 12;
constexpr s32 k_header_min_room = 16;
constexpr s32 k_form_reserve = 320;

void shiftLayerRect(core::rect<s32> &r, s32 dx, s32 dy)
{
	r.UpperLeftCorner.X += dx;
	r.UpperLeftCorner.Y += dy;
	r.LowerRightCorner.X += dx;
	r.LowerRightCorner.Y += dy;
}
} // namespace

std::optional<core::rect<s32>> overlayRect(v2u32 screen)
{
	if (screen.X == 0 || screen.Y == 0)
		return std::nullopt;
	return core::rect<s32>(0, 0, screen.X, screen.Y);
}

std::vector<core::rect<s32>> backgroundTiles(v2u32 screen, v2u32 texture, u32 min_size)
{
	std::vector<core::rect<s32>> tiles;
	const u32 w = std::max(texture.X, min_size);
	const u32 h = std::max(texture.Y, min_size);
	// A texture without pixels and no minimum would never cover anything.
	if (w == 0 || h == 0)
		return tiles;
	for (u32 x = 0; x < screen.X; x += w)
		for (u32 y = 0; y < screen.Y; y += h)
			tiles.emplace_back(x, y, x + w, y + h);
	return tiles;
}

core::rect<s32> backgroundCover(v2u32 screen, v2u32 texture)
{
	if (texture.X == 0 || texture.Y == 0)
		return core::rect<s32>(0, 0, 0, 0);
	const f32 rx = static_cast<f32>(screen.X) / texture.X;
	const f32 ry = static_cast<f32>(screen.Y) / texture.Y;
	s32 width, height;
	if (ry > rx) {
		width = static_cast<s32>(texture.X * ry);
		height = static_cast<s32>(screen.Y);
	} else {
		width = static_cast<s32>(screen.X);
		height = static_cast<s32>(texture.Y * rx);
	}
	const s32 left = (static_cast<s32>(screen.X) - width) / 2;
	const s32 top = (static_cast<s32>(screen.Y) - height) / 2;
	return core::rect<s32>(left, top, left + width, top + height);
}

std::optional<core::rect<s32>> footerRect(v2u32 screen, v2u32 texture)
{
	if (texture.X == 0 || texture.Y == 0)
		return std::nullopt;
	const f32 mult = static_cast<f32>(screen.X) / texture.X;
	const s32 fh = static_cast<s32>(texture.Y * mult);
	const s32 fw = static_cast<s32>(texture.X * mult);
	const s32 h = static_cast<s32>(screen.Y);
	if (fh >= (h - k_form_reserve) / 2)
		return std::nullopt;
	const s32 left = static_cast<s32>(screen.X / 2) - fw / 2;
	return core::rect<s32>(left, h - fh, left + fw, h);
}

std::optional<core::rect<s32>> headerRect(v2u32 screen, v2u32 texture, s32 menu_top)
{
	const s32 w = static_cast<s32>(screen.X);
	const s32 h = static_cast<s32>(screen.Y);
	if (texture.X == 0 || texture.Y == 0 || w - k_header_margin < k_header_min_room ||
			menu_top - k_header_margin < k_header_min_room)
		return std::nullopt;
	const f32 mult = static_cast<f32>((w * 0.5) / texture.X);
	const s32 width = static_cast<s32>(texture.X * mult);
	const s32 height = static_cast<s32>(texture.Y * mult);
	core::rect<s32> r;
	r.UpperLeftCorner.X = static_cast<s32>(screen.X / 2) - width / 2;
	r.UpperLeftCorner.Y = (h - k_form_reserve) / 4 - height / 2 + 10;
	r.LowerRightCorner.X = r.UpperLeftCorner.X + width;
	r.LowerRightCorner.Y = r.UpperLeftCorner.Y + height;

	const s32 box_w = w - k_header_margin;
	const s32 box_h = menu_top - k_header_margin;
	if (width > 0 && height > 0) {
		const f32 ratio = std::min(static_cast<f32>(box_w) / width, static_cast<f32>(box_h) / height);
		if (ratio < 1.0f) {
			const s32 cx = (r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2;
			const s32 cy = (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2;
			r.LowerRightCorner.X = r.UpperLeftCorner.X + static_cast<s32>(width * ratio);
			r.LowerRightCorner.Y = r.UpperLeftCorner.Y + static_cast<s32>(height * ratio);
			const s32 ncx = (r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2;
			const s32 ncy = (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2;
			shiftLayerRect(r, cx - ncx, cy - ncy);
		}
	}

	// Inside (4, 4)-(W - 8, menu top - 8) when it fits: the left and top
	// edges win over the right and bottom ones.
	if (r.getWidth() <= box_w && r.getHeight() <= box_h) {
		const s32 right_limit = w - 8;
		const s32 bottom_limit = menu_top - 8;
		if (r.LowerRightCorner.X > right_limit)
			shiftLayerRect(r, right_limit - r.LowerRightCorner.X, 0);
		if (r.LowerRightCorner.Y > bottom_limit)
			shiftLayerRect(r, 0, bottom_limit - r.LowerRightCorner.Y);
		if (r.UpperLeftCorner.X < 4)
			shiftLayerRect(r, 4 - r.UpperLeftCorner.X, 0);
		if (r.UpperLeftCorner.Y < 4)
			shiftLayerRect(r, 0, 4 - r.UpperLeftCorner.Y);
	}
	return r;
}

} // namespace menu_layers
