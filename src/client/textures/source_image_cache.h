// The images that plain names in texture strings stand for, each loaded
// once: images the server sent (inserted by the texture source) and files
// found through the texture path lookup. A texture pack of the user beats
// an image the server sent; the base pack does not. Main thread only.
//
// Also the inventory picture of a cube, drawn from its three face images.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class HeldBytesAccount;

namespace engine::video
{
class IImage;
class IVideoDriver;
} // namespace engine::video

class SourceImageCache
{
public:
	// Decoded images kept together, with the textures made from texture
	// strings. One image may be 256 MiB (8,192 x 8,192), and a server's
	// media could hold forty in 10 MB of PNG; a texture string may make 64
	// MiB, and a server may send thousands of strings.
	static constexpr size_t DEFAULT_BUDGET = size_t(512) << 20;

	// Files are decoded by the driver's image loaders. An image that would
	// take the kept images past budget bytes is refused with an error.
	// With held (not owned, outliving this), every byte charged here is
	// charged there too, beside what else the server made the client hold:
	// an image is refused when either would pass its limit, and the images
	// kept to save work give way to the other things charged there.
	explicit SourceImageCache(engine::video::IVideoDriver *driver,
			size_t budget = DEFAULT_BUDGET, HeldBytesAccount *held = nullptr);
	~SourceImageCache();
	SourceImageCache(const SourceImageCache &) = delete;
	SourceImageCache &operator=(const SourceImageCache &) = delete;

	// Stores image under name (taking its own reference), replacing what was
	// stored; with prefer_local, a texture-pack file of that name outside the
	// base pack is stored instead when it loads. False, what was stored
	// left as it is, when the budget refused it.
	bool insert(const std::string &name, engine::video::IImage *image, bool prefer_local);

	// The stored image, else the file the lookup finds (kept once it
	// loads), with one reference for the caller; null when there is none.
	engine::video::IImage *getOrLoad(const std::string &name);

	// A texture of bytes made from the texture string name is to be kept:
	// false (logged once per name) when it would pass the budget. What was
	// taken is given back with releaseTexture when the texture goes.
	bool chargeTexture(const std::string &name, size_t bytes);
	void releaseTexture(size_t bytes);

	// Images kept only to save making them again (the texture source's
	// image cache) take bytes the budget has spare: false, without a
	// message, when they do not fit. Given back with releaseSpare.
	bool chargeSpare(size_t bytes);
	void releaseSpare(size_t bytes) { releaseTexture(bytes); }
	// Called while something that must be kept does not fit (here, or in
	// the account shared with the rest of what the server sent): it gives
	// up one spare image (releasing its bytes) and answers whether it had
	// one. Cleared (empty) before what it calls goes.
	void setSpareReleaser(std::function<bool()> release_one);

	size_t bytesCharged() const { return m_bytes; }
	size_t budget() const { return m_budget; }

private:
	engine::video::IImage *loadFile(const std::string &path) const;
	// Whether image may be kept in place of what name holds now; logs a
	// refusal once per name.
	bool fitsBudget(const std::string &name, const engine::video::IImage *image);
	// Charges bytes in place of freed bytes that are given back, after
	// spare images were given up as needed; false, nothing charged, when
	// they do not fit.
	bool charge(size_t bytes, size_t freed = 0);
	// Why the last charge was refused, for the log.
	std::string refusedBecause() const;

	engine::video::IVideoDriver *m_driver;
	std::unordered_map<std::string, engine::video::IImage *> m_images;
	size_t m_budget;
	size_t m_bytes = 0;
	HeldBytesAccount *m_held;
	std::function<bool()> m_release_spare;
	// Files refused for the budget are not decoded again at each request.
	std::unordered_set<std::string> m_refused;
	std::unordered_set<std::string> m_refused_textures;
};

// A new 9s x 9s A8R8G8B8 image of a cube seen from above at an angle, s the
// largest face side raised to a power of two within 4..64: the top face
// full bright, the left and right shaded. The faces are not dropped; null
// only when no image can be made.
engine::video::IImage *createInventoryCubeImage(engine::video::IImage *top,
		engine::video::IImage *left, engine::video::IImage *right);
