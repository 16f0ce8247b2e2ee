// Texture strings to images: image names joined by "^" (each drawn over
// the image composed so far), parenthesised groups composed on their own,
// and "[" modifiers. Names that load nothing become one-pixel images of a
// random colour; every bad part is logged with the string it belongs to.
// Main thread only.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"

#include "client/textures/image_modifiers.h"
#include "client/textures/source_image_cache.h"

namespace engine::video
{
class IImage;
class IVideoDriver;
} // namespace engine::video

// What making a texture string would come to, found without making it.
struct ImageEstimate
{
	// Whether it makes an image, and its size then.
	bool made = false;
	core::dimension2d<u32> size;
	// The work it asks for (what making it counts), and whether that is past
	// the string's allowance: it would be refused.
	u64 work = 0;
	bool refused = false;

	// The bytes of the image it makes.
	u64 bytes() const { return made ? u64(size.Width) * size.Height * 4 : 0; }
};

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
	// source_image_names. A string past its work is refused before it is
	// made; with estimate, its cost found before (estimateImage) is not
	// found again.
	engine::video::IImage *generateImage(std::string_view name,
			std::set<std::string> &source_image_names, const ImageEstimate *estimate = nullptr);

	// Applies one part to base, which it may release, replace or set; false
	// when the part failed.
	bool generateImagePart(std::string_view part, engine::video::IImage *&base,
			std::set<std::string> &source_image_names);

	// The same walk as generateImage with sizes in place of images: the
	// images the string reads are loaded, nothing is drawn, nothing is
	// logged. Exact but where the driver would take data that is not PNG
	// in "[png:", or memory runs out.
	ImageEstimate estimateImage(std::string_view name);

	// The work the last string made asked for (none when it was refused
	// before it was made).
	u64 lastWork() const { return m_last_work; }

	// The work one string may ask for (k_max_image_work_per_string unless
	// set): a smaller bound lets a fuzzer reach the refusal quickly.
	void setWorkLimit(u64 work) { m_work_limit = work; }

	// False when the source cache refused it for its memory.
	bool insertSourceImage(const std::string &name, engine::video::IImage *image, bool prefer_local);

	// The source images' budget, shared with the textures made from them.
	SourceImageCache &sourceCache() { return m_sourcecache; }
	const SourceImageCache &sourceCache() const { return m_sourcecache; }

private:
	// An image's size, or none for no image.
	using ImageSize = std::optional<core::dimension2d<u32>>;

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

	// The estimate's steps, beside the steps of making the image.
	ImageSize estimateGroup(std::string_view name);
	ImageSize estimateLevel(std::string_view name);
	bool estimatePart(std::string_view part, ImageSize &base);
	bool estimateCombine(std::string_view part, ImageSize &base);
	bool estimateFill(std::string_view part, ImageSize &base);
	bool estimateLowpart(std::string_view part, ImageSize &base);
	bool estimateBlend(std::string_view part, ImageSize &base, u64 work_per_pixel);
	bool estimatePng(std::string_view part, ImageSize &base);
	bool estimateInventoryCube(std::string_view part, ImageSize &base);

	// Remembers and logs (once) a string refused for its work.
	void noteWorkRefused(std::string_view name);
	MeshFilterFlags meshFilterFlags() const;
	u32 maxTextureSide() const;

	engine::video::IVideoDriver *m_driver;
	SourceImageCache m_sourcecache;
	bool m_setting_mipmap;
	bool m_setting_trilinear_filter;
	bool m_setting_bilinear_filter;
	bool m_setting_anisotropic_filter;
	int m_group_depth = 0;
	int m_estimate_depth = 0;
	u64 m_work_limit = k_max_image_work_per_string;
	u64 m_last_work = 0;
	int m_failures_logged = 0;
	// Hashes of the strings refused for their work, so that they are made
	// and logged once.
	std::unordered_set<size_t> m_work_refused;
};

// A texture string cut at its "^" outside parentheses into levels: level
// 0 is the whole string, each level the one below it and one part more;
// the innermost is the text before the first such "^". Parentheses
// that do not balance spoil the innermost level.
class TextureLevels
{
public:
	enum class ScanEnd
	{
		Start,
		ExtraOpen, // a "(" with no ")" after it
		MissingOpen, // a ")" with no "(" before it
	};

	explicit TextureLevels(std::string_view name);

	size_t innermost() const { return m_splits.size(); }
	ScanEnd scanEnd() const { return m_scan_end; }
	// The text the level makes, and the part it adds to the level below.
	std::string_view whole(size_t level) const;
	std::string_view part(size_t level) const;

private:
	std::string_view m_name;
	std::vector<size_t> m_splits; // positions of the splitting "^", last first
	ScanEnd m_scan_end = ScanEnd::Start;
};

// Width times height.
u64 image_area(const engine::video::IImage *image);
