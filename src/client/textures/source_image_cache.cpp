#include "client/textures/source_image_cache.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/system/held_bytes.h"
#include "base/system/log.h"
#include "base/system/types.h"
#include "client/textures/image_helpers.h"
#include "client/textures/texture_paths.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image.h"

SourceImageCache::SourceImageCache(video::IVideoDriver *driver, size_t budget,
		HeldBytesAccount *held) :
	m_driver(driver), m_budget(budget), m_held(held)
{}

bool SourceImageCache::fitsBudget(const std::string &name, const video::IImage *image)
{
	auto it = m_images.find(name);
	const size_t replaced = it != m_images.end() ? it->second->getImageDataSizeInBytes() : 0;
	const size_t bytes = image->getImageDataSizeInBytes();
	if (charge(bytes, replaced))
		return true;
	if (m_refused.insert(name).second) {
		errorstream << "SourceImageCache: refused the image \"" << name << "\" ("
				<< (bytes >> 20) << " MiB): the images kept would pass " << refusedBecause()
				<< std::endl;
	}
	return false;
}

bool SourceImageCache::charge(size_t bytes, size_t freed)
{
	freed = std::min(freed, m_bytes);
	while (m_bytes - freed + bytes > m_budget) {
		if (!m_release_spare || !m_release_spare())
			return false;
		freed = std::min(freed, m_bytes);
	}
	// The account asks the spare images to give way itself.
	if (m_held && bytes > freed && !m_held->tryCharge(bytes - freed))
		return false;
	if (m_held && freed > bytes)
		m_held->release(freed - bytes);
	m_bytes = m_bytes - freed + bytes;
	return true;
}

std::string SourceImageCache::refusedBecause() const
{
	if (m_held && m_bytes <= m_budget && m_held->room() < m_budget - m_bytes) {
		return "what the server may make the client hold (" +
				std::to_string(m_held->limit() >> 20) + " MiB, " +
				std::to_string(m_held->held() >> 20) + " MiB held)";
	}
	return "their budget of " + std::to_string(m_budget >> 20) + " MiB";
}

void SourceImageCache::setSpareReleaser(std::function<bool()> release_one)
{
	m_release_spare = std::move(release_one);
	if (m_held)
		m_held->setGiveWay(this, m_release_spare);
}

bool SourceImageCache::chargeSpare(size_t bytes)
{
	if (m_bytes + bytes > m_budget)
		return false;
	// Only room nothing else needs: no other spare image gives way.
	if (m_held && !m_held->tryChargeAsItStands(bytes))
		return false;
	m_bytes += bytes;
	return true;
}

bool SourceImageCache::chargeTexture(const std::string &name, size_t bytes)
{
	if (charge(bytes))
		return true;
	if (m_refused_textures.insert(name).second) {
		errorstream << "SourceImageCache: refused the texture \"" << name << "\" ("
				<< (bytes >> 20) << " MiB): the images and textures kept would pass "
				<< refusedBecause() << std::endl;
	}
	return false;
}

void SourceImageCache::releaseTexture(size_t bytes)
{
	bytes = std::min(bytes, m_bytes);
	m_bytes -= bytes;
	if (m_held)
		m_held->release(bytes);
}

SourceImageCache::~SourceImageCache()
{
	for (auto &entry : m_images)
		entry.second->drop();
	// Whatever still holds images goes with this: their bytes too.
	if (m_held) {
		m_held->setGiveWay(this, nullptr);
		m_held->release(m_bytes);
	}
}

video::IImage *SourceImageCache::loadFile(const std::string &path) const
{
	return m_driver ? m_driver->createImageFromFile(io::path(path.c_str())) : nullptr;
}

bool SourceImageCache::insert(const std::string &name, video::IImage *image, bool prefer_local)
{
	video::IImage *stored = nullptr;
	if (prefer_local) {
		bool is_base_pack = false;
		const std::string path = getTexturePath(name, &is_base_pack);
		if (!path.empty() && !is_base_pack)
			stored = loadFile(path);
	}
	if (!stored) {
		if (!image)
			return true;
		image->grab();
		stored = image;
	}
	// Charged in place of what it replaces.
	if (!fitsBudget(name, stored)) {
		stored->drop();
		return false;
	}
	auto it = m_images.find(name);
	if (it != m_images.end()) {
		it->second->drop();
		it->second = stored;
	} else {
		m_images.emplace(name, stored);
	}
	return true;
}

video::IImage *SourceImageCache::getOrLoad(const std::string &name)
{
	auto it = m_images.find(name);
	if (it != m_images.end()) {
		it->second->grab();
		return it->second;
	}
	if (m_refused.count(name))
		return nullptr;
	const std::string path = getTexturePath(name);
	if (path.empty()) {
		infostream << "SourceImageCache::getOrLoad(): No path found for \"" << name << "\""
				<< std::endl;
		return nullptr;
	}
	infostream << "SourceImageCache::getOrLoad(): Loading path \"" << path << "\"" << std::endl;
	video::IImage *image = loadFile(path);
	// A file no loader accepts is not stored: the next request reads it again.
	if (image && !fitsBudget(name, image)) {
		image->drop();
		return nullptr;
	}
	if (image) {
		m_images.emplace(name, image);
		image->grab();
	}
	return image;
}

namespace
{

struct CubeFace
{
	f32 shade;
	s32 xu, xv, yu, yv;
	// x1 and y1 are a * s + b
	s32 x1_s, x1_b, y1_s, y1_b;
	// (dx, dy) of the pixels each texel covers
	std::vector<std::pair<s32, s32>> offsets;
};

// Each top texel is a lozenge of 4, 8 and 4 pixels; each side texel a block
// 4 wide and 6 high with its top and bottom rows cut to 2 pixels on
// opposite sides, so that neighbouring texels overlap and leave no gaps.
const CubeFace k_cube_top{1.0f, 4, -4, 2, 2, 4, -4, 0, 0,
	{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1},
		{7, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}};
const CubeFace k_cube_left{0.83666f, 4, 0, 2, 5, 0, 0, 2, 0,
	{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 3},
		{1, 3}, {2, 3}, {3, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {2, 5}, {3, 5}}};
const CubeFace k_cube_right{0.67082f, 4, 0, -2, 5, 4, 0, 4, -2,
	{{2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 3},
		{1, 3}, {2, 3}, {3, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 5}, {1, 5}}};

constexpr u32 k_cube_min_face = 4;
constexpr u32 k_cube_max_face = 64;

// The face as an s x s A8R8G8B8 image with a reference of its own.
video::IImage *face_at_size(video::IImage *face, u32 s)
{
	if (face->getDimension() == core::dimension2d<u32>(s, s) &&
			face->getColorFormat() == video::ECF_A8R8G8B8) {
		face->grab();
		return face;
	}
	video::IImage *scaled = video::createImageChecked(video::ECF_A8R8G8B8, core::dimension2d<u32>(s, s));
	if (!scaled)
		return nullptr;
	scaled->fill(video::SColor(0));
	face->copyToScaling(scaled);
	return scaled;
}

void draw_cube_face(video::IImage *cube, video::IImage *face_image, u32 s, const CubeFace &face)
{
	video::IImage *image = face_at_size(face_image, s);
	if (!image)
		return;
	const u32 k = std::min<u32>(static_cast<u32>(face.shade * 256.0f), 256);
	const s32 side = static_cast<s32>(s);
	const s32 cube_side = static_cast<s32>(cube->getDimension().Width);
	const s32 x1 = face.x1_s * side + face.x1_b, y1 = face.y1_s * side + face.y1_b;
	for (s32 v = 0; v < side; ++v) {
		const u32 *row = argbRow(image, static_cast<u32>(v));
		for (s32 u = 0; u < side; ++u) {
			const u32 c = row[u];
			const u32 shaded = (c & 0xff000000u) | (((c >> 16 & 0xff) * k >> 8) << 16) |
					(((c >> 8 & 0xff) * k >> 8) << 8) | ((c & 0xff) * k >> 8);
			const s32 x = x1 + face.xu * u + face.xv * v + side / 2;
			const s32 y = y1 + face.yu * u + face.yv * v;
			for (const auto &[dx, dy] : face.offsets) {
				const s32 px = x + dx, py = y + dy;
				if (px >= 0 && py >= 0 && px < cube_side && py < cube_side)
					argbRow(cube, static_cast<u32>(py))[px] = shaded;
			}
		}
	}
	image->drop();
}

} // namespace

video::IImage *createInventoryCubeImage(video::IImage *top, video::IImage *left, video::IImage *right)
{
	if (!top || !left || !right)
		return nullptr;
	u32 largest = 0;
	for (const video::IImage *face : {top, left, right}) {
		largest = std::max({largest, face->getDimension().Width, face->getDimension().Height});
	}
	u32 s = k_cube_min_face;
	while (s < largest && s < k_cube_max_face)
		s *= 2;
	const u32 cube_side = 9 * s;
	video::IImage *cube = video::createImageChecked(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(cube_side, cube_side));
	if (!cube)
		return nullptr;
	cube->fill(video::SColor(0));
	draw_cube_face(cube, top, s, k_cube_top);
	draw_cube_face(cube, left, s, k_cube_left);
	draw_cube_face(cube, right, s, k_cube_right);
	return cube;
}
