// The engine's one in-memory image: pixels in their colour format, copies
// between images through a small table of row-copy jobs keyed by the pair
// of formats, per-pixel conversion for scaled copies.
#pragma once

#include <cstddef>

#include "engine/io/path.h"
#include "engine/video/IImage.h"

namespace engine
{
namespace video
{

class CImage : public IImage
{
public:
	// Images are untrusted file content: no image may hold more pixel
	// bytes than this.
	static constexpr size_t MaxImageBytes = size_t(256) << 20;

	// The bytes an image of that format and size allocates (the pixel
	// bytes rounded up to 16), or false when that overflows or exceeds
	// MaxImageBytes.
	static bool getAllocationSize(ECOLOR_FORMAT format, const core::dimension2d<u32> &size,
			size_t &bytes);

	// Allocates an uncleared buffer. A size above the budget logs a line
	// and leaves an empty image (0 x 0, no data): check with isEmptyOf.
	CImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size);
	// With ownForeignMemory the image uses data as it is (freeing it with
	// array delete when deleteMemory is set); otherwise it copies the
	// pixels into a buffer of its own. A refused size as above.
	CImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size, void *data,
			bool ownForeignMemory = true, bool deleteMemory = true);

	// True when a constructor refused the size it was asked for.
	bool isRefusedSize() const { return RefusedSize; }

	SColor getPixel(u32 x, u32 y) const override;
	void setPixel(u32 x, u32 y, const SColor &color, bool blend = false) override;
	bool copyToNoScaling(void *target, u32 width, u32 height,
			ECOLOR_FORMAT format = ECF_A8R8G8B8, u32 pitch = 0) override;
	void copyToScaling(void *target, u32 width, u32 height,
			ECOLOR_FORMAT format = ECF_A8R8G8B8, u32 pitch = 0) override;
	void copyToScaling(IImage *target) override;
	void copyTo(IImage *target, const core::vector2d<s32> &pos = core::vector2d<s32>(0, 0)) override;
	void copyTo(IImage *target, const core::vector2d<s32> &pos,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect = nullptr) override;
	void copyToScalingBoxFilter(IImage *target, s32 bias = 0, bool blend = false) override;
	void fill(const SColor &color) override;

	// The average of the fx x fy pixels from (x, y), edges repeated, the
	// sums divided by the largest power of two not above fx x fy.
	SColor getPixelBox(s32 x, s32 y, s32 fx, s32 fy, s32 bias) const;

private:
	bool allocate(const core::dimension2d<u32> &size);

	bool RefusedSize = false;
};

// A new image of the format and size, or null (with a log line) when the
// size is refused.
CImage *createImageChecked(ECOLOR_FORMAT format, const core::dimension2d<u32> &size);

// The longest side the image decoders accept.
constexpr u32 MaxDecodedImageSide = 23000;

// For decoders, before they allocate: whether an image of that size fits
// the image memory budget; when it does not, one error line names the file.
bool decodedImageFitsBudget(ECOLOR_FORMAT format, u32 width, u32 height, const io::path &fileName);

} // namespace video
} // namespace engine
