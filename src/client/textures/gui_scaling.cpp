#include "client/textures/gui_scaling.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "base/settings/settings.h"
#include "base/system/held_bytes.h"
#include "base/system/log.h"
#include "client/textures/image_filters.h"
#include "client/textures/image_modifiers.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

namespace
{

// A texture the cache hands out under a scaled name: one it made (the
// driver owns it; clearing removes it there) or, when no scaled copy can
// be made, the source texture itself with a reference of the cache's own.
struct ScaledTextureEntry
{
	video::ITexture *texture = nullptr;
	video::IVideoDriver *driver = nullptr;
	bool made_here = false;
};

// A texture's image kept to save reading it back, with what it took of the
// account (0: made before the account was set).
struct KeptCopy
{
	video::IImage *image = nullptr;
	u64 charged = 0;
};

std::map<std::string, KeptCopy> g_imgCache;
std::map<std::string, ScaledTextureEntry> g_txrCache;
HeldBytesAccount *g_held = nullptr;
// What the scaled textures made since the account was set took of it.
u64 g_textures_charged = 0;

// A copy uses room nothing else needs and gives way to what must be kept;
// a scaled texture is kept, and may make copies give way.
bool charge_copy(u64 bytes)
{
	return !g_held || g_held->tryChargeAsItStands(bytes);
}

bool charge_texture(u64 bytes)
{
	if (g_held && !g_held->tryCharge(bytes))
		return false;
	g_textures_charged += bytes;
	return true;
}

void keep_copy(const std::string &name, video::IImage *image, u64 charged)
{
	g_imgCache[name] = {image, g_held ? charged : 0};
}

void drop_copy(std::map<std::string, KeptCopy>::iterator it)
{
	if (g_held)
		g_held->release(it->second.charged);
	it->second.image->drop();
	g_imgCache.erase(it);
}

// Gives up one charged copy (the account asks while something that must be
// kept does not fit).
bool give_up_one_copy()
{
	for (auto it = g_imgCache.begin(); it != g_imgCache.end(); ++it) {
		if (it->second.charged > 0) {
			drop_copy(it);
			return true;
		}
	}
	return false;
}

bool gui_scaling_enabled()
{
	return g_settings && g_settings->getFlag("gui_scaling_filter");
}

std::string texture_key(const video::ITexture *texture)
{
	const io::path &name = texture->getName().getPath();
	return std::string(name.c_str(), name.size());
}

u32 next_power_of_two(u32 value)
{
	u32 p = 1;
	while (p < value && p < 0x80000000u)
		p <<= 1;
	return p;
}

// Destination and source sizes come from formspecs sent by servers; a
// scaled copy may hold no more than a generated image may.
bool scaling_area_allowed(video::IVideoDriver *driver, const core::rect<s32> &srcrect,
		const core::rect<s32> &destrect)
{
	u64 limit = k_max_generated_image_area;
	const u32 side = driver->getLimits().MaxTextureSize;
	if (side != 0 && u64(side) * side < limit)
		limit = u64(side) * side;
	const u64 dest_area = u64(destrect.getWidth()) * u64(destrect.getHeight());
	const u64 src_w = srcrect.getWidth() > 0 ? u64(srcrect.getWidth()) : 0;
	const u64 src_h = srcrect.getHeight() > 0 ? u64(srcrect.getHeight()) : 0;
	return dest_area <= limit && src_w * src_h <= limit;
}

// The source texture stands in for its scaled copy under the scaled name,
// so the failure is reported once per name.
video::ITexture *cache_unscaled(video::IVideoDriver *driver, video::ITexture *src,
		const std::string &scaled_name)
{
	src->grab();
	g_txrCache[scaled_name] = {src, driver, false};
	return src;
}

// The image the texture was made from (one reference for the caller),
// read back from the texture when the texture source did not keep one and
// kept when there is room; null when it cannot be read.
video::IImage *source_image_of(video::IVideoDriver *driver, video::ITexture *src,
		const std::string &key)
{
	auto it = g_imgCache.find(key);
	if (it != g_imgCache.end()) {
		it->second.image->grab();
		return it->second.image;
	}
	void *pixels = src->lock(video::ETLM_READ_ONLY);
	if (!pixels)
		return nullptr;
	// Copied: the pixels belong to the texture only until unlock.
	video::IImage *image = driver->createImageFromData(src->getColorFormat(), src->getSize(), pixels);
	src->unlock();
	if (!image)
		return nullptr;
	const u64 bytes = image->getImageDataSizeInBytes();
	if (charge_copy(bytes)) {
		image->grab();
		keep_copy(key, image, bytes);
	}
	return image;
}

} // namespace

void guiScalingCache(const io::path &key, video::IVideoDriver *driver, video::IImage *value)
{
	if (!gui_scaling_enabled() || !driver || !value)
		return;
	const std::string name(key.c_str(), key.size());
	if (g_imgCache.count(name))
		return;
	video::IImage *copy = driver->createImage(value->getColorFormat(), value->getDimension());
	if (!copy)
		return;
	const u64 bytes = copy->getImageDataSizeInBytes();
	if (!charge_copy(bytes)) {
		copy->drop();
		return;
	}
	value->copyTo(copy);
	keep_copy(name, copy, bytes);
}

void guiScalingChargeTo(HeldBytesAccount *account)
{
	if (g_held) {
		g_held->setGiveWay(&g_imgCache, nullptr);
		g_held->release(g_textures_charged);
		for (auto &entry : g_imgCache) {
			g_held->release(entry.second.charged);
			entry.second.charged = 0;
		}
	}
	g_held = account;
	g_textures_charged = 0;
	if (g_held)
		g_held->setGiveWay(&g_imgCache, give_up_one_copy);
}

void guiScalingCacheClear()
{
	if (g_held)
		g_held->release(g_textures_charged);
	g_textures_charged = 0;
	while (!g_imgCache.empty())
		drop_copy(g_imgCache.begin());
	for (auto &entry : g_txrCache) {
		ScaledTextureEntry &scaled = entry.second;
		if (!scaled.texture)
			continue;
		if (scaled.made_here)
			scaled.driver->removeTexture(scaled.texture);
		else
			scaled.texture->drop();
	}
	g_txrCache.clear();
}

video::ITexture *guiScalingResizeCached(video::IVideoDriver *driver, video::ITexture *src,
		const core::rect<s32> &srcrect, const core::rect<s32> &destrect)
{
	if (!src)
		return nullptr;
	if (!gui_scaling_enabled())
		return src;

	const std::string key = texture_key(src);
	char region[200];
	std::snprintf(region, sizeof(region), "%d:%d:%d:%d:%d:%d", srcrect.UpperLeftCorner.X,
			srcrect.UpperLeftCorner.Y, srcrect.getWidth(), srcrect.getHeight(),
			destrect.getWidth(), destrect.getHeight());
	const std::string scaled_name = key + "@guiScalingFilter:" + region;
	auto cached = g_txrCache.find(scaled_name);
	if (cached != g_txrCache.end())
		return cached->second.texture;

	if (destrect.UpperLeftCorner.X >= destrect.LowerRightCorner.X ||
			destrect.UpperLeftCorner.Y >= destrect.LowerRightCorner.Y) {
		errorstream << "Attempted to scale texture to invalid size " << scaled_name << std::endl;
		return cache_unscaled(driver, src, scaled_name);
	}
	if (!scaling_area_allowed(driver, srcrect, destrect)) {
		errorstream << "guiScalingResizeCached(): " << scaled_name
				<< " is larger than a scaled texture may be, drawing it unscaled" << std::endl;
		return cache_unscaled(driver, src, scaled_name);
	}

	video::IImage *image = source_image_of(driver, src, key);
	if (!image) {
		errorstream << "guiScalingResizeCached(): cannot read the pixels of " << scaled_name
				<< ", drawing it unscaled" << std::endl;
		return cache_unscaled(driver, src, scaled_name);
	}
	imageCleanTransparent(image, 0);

	const core::dimension2d<u32> dest_size(destrect.getWidth(), destrect.getHeight());
	video::IImage *scaled = driver->createImage(src->getColorFormat(), dest_size);
	if (!scaled) {
		image->drop();
		errorstream << "guiScalingResizeCached(): no image for " << scaled_name
				<< ", drawing it unscaled" << std::endl;
		return cache_unscaled(driver, src, scaled_name);
	}
	imageScaleNNAA(image, srcrect, scaled);
	image->drop();

	if (!driver->queryFeature(video::EVDF_TEXTURE_NPOT)) {
		const core::dimension2d<u32> padded_size(next_power_of_two(dest_size.Width),
				next_power_of_two(dest_size.Height));
		video::IImage *padded = driver->createImage(src->getColorFormat(), padded_size);
		if (!padded) {
			scaled->drop();
			errorstream << "guiScalingResizeCached(): no image for " << scaled_name
					<< ", drawing it unscaled" << std::endl;
			return cache_unscaled(driver, src, scaled_name);
		}
		padded->fill(video::SColor(0, 0, 0, 0));
		scaled->copyTo(padded);
		scaled->drop();
		scaled = padded;
	}

	const u64 bytes = scaled->getImageDataSizeInBytes();
	if (!charge_texture(bytes)) {
		scaled->drop();
		errorstream << "guiScalingResizeCached(): " << scaled_name << " would pass what the "
				<< "server may make the client hold, drawing it unscaled" << std::endl;
		return cache_unscaled(driver, src, scaled_name);
	}
	video::ITexture *texture = driver->addTexture(io::path(scaled_name.c_str()), scaled);
	scaled->drop();
	if (!texture) {
		if (g_held)
			g_held->release(bytes);
		g_textures_charged -= std::min(g_textures_charged, bytes);
		errorstream << "guiScalingResizeCached(): could not make texture " << scaled_name
				<< ", drawing it unscaled" << std::endl;
		return cache_unscaled(driver, src, scaled_name);
	}
	g_txrCache[scaled_name] = {texture, driver, true};
	return texture;
}

video::ITexture *guiScalingImageButton(video::IVideoDriver *driver, video::ITexture *src,
		s32 width, s32 height)
{
	if (!src)
		return nullptr;
	const core::dimension2d<u32> &size = src->getOriginalSize();
	return guiScalingResizeCached(driver, src,
			core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)),
			core::rect<s32>(0, 0, width, height));
}

namespace
{

// Draws scaled into destrect: from srcrect when no copy was made, else
// the copy's upper left part of the destination's size.
void draw_scaled_part(video::IVideoDriver *driver, video::ITexture *given,
		video::ITexture *scaled, const core::rect<s32> &destrect,
		const core::rect<s32> &srcrect, const core::rect<s32> *cliprect,
		const video::SColor *const colors, bool usealpha)
{
	const core::rect<s32> from = scaled == given
			? srcrect
			: core::rect<s32>(0, 0, destrect.getWidth(), destrect.getHeight());
	driver->draw2DImage(scaled, destrect, from, cliprect, colors, usealpha);
}

} // namespace

void draw2DImageFilterScaled(video::IVideoDriver *driver, video::ITexture *txr,
		const core::rect<s32> &destrect, const core::rect<s32> &srcrect,
		const core::rect<s32> *cliprect, const video::SColor *const colors, bool usealpha)
{
	if (destrect.UpperLeftCorner.X >= destrect.LowerRightCorner.X ||
			destrect.UpperLeftCorner.Y >= destrect.LowerRightCorner.Y)
		return;
	video::ITexture *scaled = guiScalingResizeCached(driver, txr, srcrect, destrect);
	if (!scaled)
		return;
	draw_scaled_part(driver, txr, scaled, destrect, srcrect, cliprect, colors, usealpha);
}

void draw2DImage9Slice(video::IVideoDriver *driver, video::ITexture *texture,
		const core::rect<s32> &destrect, const core::rect<s32> &srcrect,
		const core::rect<s32> &middle, const core::rect<s32> *cliprect,
		const video::SColor *const colors)
{
	// Borders: left, top, right, bottom. The middle rectangle comes from
	// formspecs: a border is kept within the source's side, so that no
	// edge sum overflows.
	const s64 src_w = std::max<s64>(srcrect.getWidth(), 0);
	const s64 src_h = std::max<s64>(srcrect.getHeight(), 0);
	auto border = [](s64 value, s64 side) { return static_cast<s32>(std::clamp<s64>(value, 0, side)); };
	const s32 left = border(middle.UpperLeftCorner.X, src_w);
	const s32 top = border(middle.UpperLeftCorner.Y, src_h);
	const s32 right = border(middle.LowerRightCorner.X < 0
			? -s64(middle.LowerRightCorner.X)
			: src_w - middle.LowerRightCorner.X, src_w);
	const s32 bottom = border(middle.LowerRightCorner.Y < 0
			? -s64(middle.LowerRightCorner.Y)
			: src_h - middle.LowerRightCorner.Y, src_h);

	// Edges of the three columns and rows in each rectangle.
	auto edges = [](s32 start, s32 end, s32 first, s32 last) {
		return std::array<s32, 4>{start, start + first, end - last, end};
	};
	const auto src_x = edges(srcrect.UpperLeftCorner.X, srcrect.LowerRightCorner.X, left, right);
	const auto src_y = edges(srcrect.UpperLeftCorner.Y, srcrect.LowerRightCorner.Y, top, bottom);
	const auto dest_x = edges(destrect.UpperLeftCorner.X, destrect.LowerRightCorner.X, left, right);
	const auto dest_y = edges(destrect.UpperLeftCorner.Y, destrect.LowerRightCorner.Y, top, bottom);

	for (int row = 0; row < 3; ++row) {
		for (int col = 0; col < 3; ++col) {
			const core::rect<s32> src_slice(src_x[col], src_y[row], src_x[col + 1], src_y[row + 1]);
			const core::rect<s32> dest_slice(dest_x[col], dest_y[row], dest_x[col + 1], dest_y[row + 1]);
			if (dest_slice.UpperLeftCorner.X >= dest_slice.LowerRightCorner.X ||
					dest_slice.UpperLeftCorner.Y >= dest_slice.LowerRightCorner.Y)
				continue;
			video::ITexture *scaled = guiScalingResizeCached(driver, texture, src_slice, dest_slice);
			if (!scaled)
				continue;
			draw_scaled_part(driver, texture, scaled, dest_slice, src_slice, cliprect, colors, true);
		}
	}
}
