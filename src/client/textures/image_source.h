// Texture strings to images: image names joined by "^" (each drawn over
// the image composed so far), parenthesised groups composed on their own,
// and "[" modifiers. Names that load nothing become one-pixel images of a
// random colour; every bad part is logged with the string it belongs to.
// Main thread only.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/system/types.h"

#include "client/textures/source_image_cache.h"

namespace engine::video
{
class IImage;
class IVideoDriver;
} // namespace engine::video

class ImageSource
{
public:
	// Groups nested deeper than this fail: a remote string of
	// nested parentheses must not exhaust the stack.
	static constexpr int k_max_group_depth = 64;
	// Strings refused for their work that are remembered (and so neither
	// worked on nor logged again).
	static constexpr size_t k_max_remembered_refusals = 65536;
	// Failures logged for one string with the text so far (a failed part,
	// no base image): a long string of failing parts would otherwise write
	// its length squared into the log.
	static constexpr int k_max_failures_logged = 16;

	// image_budget: the bytes of source images and textures kept together;
	// held: the account they are charged to beside the rest of what the
	// server made the client hold (SourceImageCache).
	explicit ImageSource(engine::video::IVideoDriver *driver,
			size_t image_budget = SourceImageCache::DEFAULT_BUDGET,
			HeldBytesAccount *held = nullptr);

	// A new image for the texture string (one reference for the caller), or
	// null. The names of the source images it read are added to
	// source_image_names.
	engine::video::IImage *generateImage(std::string_view name,
			std::set<std::string> &source_image_names);

	// Applies one part to base, which it may release, replace or set; false
	// when the part failed.
	bool generateImagePart(std::string_view part, engine::video::IImage *&base,
			std::set<std::string> &source_image_names);

	// False when the source cache refused it for its memory.
	bool insertSourceImage(const std::string &name, engine::video::IImage *image, bool prefer_local);

	// The source images' budget, shared with the textures made from them.
	SourceImageCache &sourceCache() { return m_sourcecache; }
	const SourceImageCache &sourceCache() const { return m_sourcecache; }

private:
	engine::video::IImage *generateLevel(std::string_view name, std::set<std::string> &names);
	// The messages that repeat the text so far, within the string's count.
	bool mayLogFailure();
	void logFailedPart(std::string_view part, std::string_view whole);
	bool applyModifier(std::string_view part, engine::video::IImage *&base,
			std::set<std::string> &names);

	// The modifiers that bring other images in (their own file).
	bool modifyCrack(std::string_view part, engine::video::IImage *&base);
	bool modifyCombine(std::string_view part, engine::video::IImage *&base, std::set<std::string> &names);
	bool modifyFill(std::string_view part, engine::video::IImage *&base);
	bool modifyLowpart(std::string_view part, engine::video::IImage *&base, std::set<std::string> &names);
	bool modifyMask(std::string_view part, engine::video::IImage *&base, std::set<std::string> &names);
	bool modifyOverlay(std::string_view part, engine::video::IImage *&base, std::set<std::string> &names);
	bool modifyPng(std::string_view part, engine::video::IImage *&base);
	bool modifyInventoryCube(std::string_view part, engine::video::IImage *&base,
			std::set<std::string> &names);

	engine::video::IVideoDriver *m_driver;
	SourceImageCache m_sourcecache;
	bool m_setting_mipmap;
	bool m_setting_trilinear_filter;
	bool m_setting_bilinear_filter;
	bool m_setting_anisotropic_filter;
	int m_group_depth = 0;
	int m_failures_logged = 0;
	// Hashes of the strings refused for their work, so that they are made
	// and logged once.
	std::unordered_set<size_t> m_work_refused;
};

// Width times height.
u64 image_area(const engine::video::IImage *image);
