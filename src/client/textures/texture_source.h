// The client's one registry of GPU textures made from texture strings:
// each distinct string is generated once, on the main thread, and keeps
// its id for the registry's life. Other threads' lookups of unknown names
// are queued and served when the game loop calls processQueue. Also array
// textures, palettes, and rebuilding when the server's images arrive.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "client/mesh/mesh_sources.h"
#include "client/textures/image_modifiers.h"
#include "client/textures/source_image_cache.h"
#include "engine/video/ITexture.h"

namespace engine::video
{
class IImage;
class IVideoDriver;
} // namespace engine::video

// The texture work (pixels touched, counted as a string's allowance counts
// them) of one frame, all strings together: one string's allowance, about
// a quarter of a second.
constexpr u64 k_frame_texture_work = k_max_image_work_per_string;
// Over the session, an account of texture work that holds at most four
// frames' worth and is filled by one frame's worth each second: a server
// that asks for textures without end has the main thread at that work a
// quarter of the time at most, and a game's bursts (a large form opened,
// a HUD redrawn) are taken at once.
constexpr u64 k_session_texture_work_burst = 4 * k_frame_texture_work;
constexpr u64 k_session_texture_work_per_second = k_frame_texture_work;
// Each texture made or refused counts this much besides its pixels:
// finding its cost, its entry and handing it to the driver take about as
// long whatever the string (some 25 microseconds for a small one, measured
// with a form of 16,384), so that a flood of small strings is bounded as
// a few large ones are.
constexpr u64 k_texture_work_each = 32768;
// A texture's pixels handed to the driver (copied, converted, mip-mapped)
// count this much each, as a 64 MiB texture takes some 50 milliseconds.
constexpr u64 k_texture_upload_work_per_pixel = 4;

// The bounds a texture source keeps (these unless set). A texture past
// what is left is made all the same in a frame, or with an account, that
// nothing was taken from yet, so that nothing waits for ever.
struct TextureWorkLimits
{
	u64 frame = k_frame_texture_work;
	u64 session_burst = k_session_texture_work_burst;
	u64 session_per_second = k_session_texture_work_per_second;
	u64 each_texture = k_texture_work_each;
};

// What the client, the game loop and the media loader may change.
class IWritableTextureSource : public ITextureSource
{
public:
	// Serves every request other threads queued (main thread).
	virtual void processQueue() = 0;
	// Makes image the source image of name (a texture-pack file of that
	// name still wins) and rebuilds the textures that read it. False, with
	// nothing changed, when the image budget or the account of what the
	// server made the client hold refused it (logged).
	virtual bool insertSourceImage(const std::string &name, video::IImage *image) = 0;
	// Regenerates every named 2D texture.
	virtual void rebuildImagesAndTextures() = 0;
	// What source images, textures (those a rebuild replaced included) and
	// images kept for reuse take of the images' budget together, in bytes.
	virtual size_t imageBytesCharged() const = 0;

	// A frame of the game loop begins, dtime seconds after the last: from
	// the first, the texture work of the main thread is bounded per frame
	// and over the session (TextureWorkLimits). A texture asked for past
	// what is left gets its id at once and its texture in a later frame,
	// in the order asked (meanwhile, where its upload still fits, a clear
	// placeholder of its size that is then made into it: textureWaits
	// tells); rebuilds for a new source image wait alike, keeping the old
	// texture meanwhile. Those waiting are made here
	// first, as far as the new frame goes. Before the first frame (the
	// join's node tiles, with the load screen drawn between them) textures
	// are made when asked.
	virtual void beginFrame(f32 dtime) = 0;
	// Textures asked for or to be rebuilt that wait for room.
	virtual size_t texturesWaiting() const = 0;
	virtual void setWorkLimits(const TextureWorkLimits &limits) = 0;
};

// A texture wanted from another thread: one texture string, or the layers
// of an array texture.
struct TextureRequest
{
	video::E_TEXTURE_TYPE type = video::ETT_2D;
	std::vector<std::string> images;

	bool operator==(const TextureRequest &other) const
	{
		return type == other.type && images == other.images;
	}
	// image="a.png" for one image, images={"a.png" "b.png" } otherwise.
	void print(std::ostream &out) const;
};

inline std::ostream &operator<<(std::ostream &out, const TextureRequest &request)
{
	request.print(out);
	return out;
}

// A new texture source owned by the caller, made on the thread that will
// be its main thread; it uploads through driver, which must outlive it.
// The source images it keeps and the textures it makes share image_budget
// bytes; a texture past it is not made. With held (not owned, outliving
// it), they are charged there too, with the media the server made the
// client keep, and a texture past that account's limit is not made either.
IWritableTextureSource *createTextureSource(video::IVideoDriver *driver,
		size_t image_budget = SourceImageCache::DEFAULT_BUDGET,
		HeldBytesAccount *held = nullptr);
