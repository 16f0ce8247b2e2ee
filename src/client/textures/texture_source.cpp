#include "client/textures/texture_source.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/threads/mutexed_map.h"
#include "client/textures/gui_scaling.h"
#include "client/textures/image_filters.h"
#include "client/textures/image_source.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_request_queue.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image.h"

void TextureRequest::print(std::ostream &out) const
{
	if (images.size() == 1) {
		out << "image=\"" << images[0] << "\"";
		return;
	}
	out << "images={";
	for (const std::string &name : images)
		out << "\"" << name << "\" ";
	out << "}";
}

namespace
{

using TextureRequestQueue = RequestQueue<TextureRequest, u32, std::thread::id, u8>;
using TextureResultQueue = TextureRequestQueue::Results;

// How long a thread waits for the main thread to make a texture.
constexpr u32 k_texture_request_wait_ms = 1000;

// Each thread that queues requests answers through its own result queue.
// Requests hold it shared: a request may outlive the thread that timed out
// waiting for it, and its late answer must have somewhere to go.
std::shared_ptr<TextureResultQueue> thread_texture_results()
{
	thread_local std::shared_ptr<TextureResultQueue> results =
			std::make_shared<TextureResultQueue>();
	return results;
}

struct TextureInfo
{
	video::E_TEXTURE_TYPE type = video::ETT_2D;
	std::string name;
	std::vector<std::string> layer_names;
	video::ITexture *texture = nullptr; // the driver owns it
	std::set<std::string> source_images;
	// What its images took from the images' budget.
	size_t charged = 0;
	// It waits to be made or rebuilt when there is room.
	bool waiting = false;
	// Its texture is a clear one of its size that stands in until it is
	// made, and is then made into it.
	bool placeholder = false;
};

// A texture waiting for room: one asked for, or a rebuild.
struct WaitingTexture
{
	u32 id;
	bool rebuild;
};

struct ImageInfo
{
	video::IImage *image = nullptr; // one reference of the cache's own
	std::set<std::string> source_images;
	// What it takes of the images' budget (spare bytes only).
	size_t charged = 0;
};

u32 texture_bytes_per_pixel(video::ECOLOR_FORMAT format)
{
	switch (format) {
	case video::ECF_A1R5G5B5:
	case video::ECF_R5G6B5:
	case video::ECF_R16F:
	case video::ECF_R8G8:
	case video::ECF_R16:
	case video::ECF_D16:
		return 2;
	case video::ECF_R8G8B8:
		return 3;
	case video::ECF_A8R8G8B8:
	case video::ECF_G16R16F:
	case video::ECF_R32F:
	case video::ECF_R16G16:
	case video::ECF_A2R10G10B10:
	case video::ECF_D24:
	case video::ECF_D32:
	case video::ECF_D24S8:
		return 4;
	case video::ECF_A16B16G16R16F:
	case video::ECF_G32R32F:
		return 8;
	case video::ECF_A32B32G32R32F:
		return 16;
	case video::ECF_R8:
		return 1;
	default:
		return 0;
	}
}

io::path engine_path(const std::string &name)
{
	return io::path(name.c_str());
}

bool mesh_filtering_from_settings()
{
	if (!g_settings)
		return false;
	for (const char *key : {"mip_map", "trilinear_filter", "bilinear_filter", "anisotropic_filter"}) {
		if (g_settings->getFlag(key))
			return true;
	}
	return false;
}

class TextureSource : public IWritableTextureSource
{
public:
	TextureSource(video::IVideoDriver *driver, size_t image_budget, HeldBytesAccount *held);
	~TextureSource() override;
	TextureSource(const TextureSource &) = delete;
	TextureSource &operator=(const TextureSource &) = delete;

	using ITextureSource::getTexture;
	video::ITexture *getTexture(const std::string &name, u32 *id) override;
	u32 getTextureId(const std::string &name) override;
	std::string getTextureName(u32 id) override;
	video::ITexture *getTexture(u32 id) override;
	video::ITexture *addArrayTexture(const std::vector<std::string> &names, u32 *id) override;
	bool needFilterForMesh() const override { return m_mesh_filtering; }
	Palette *getPalette(const std::string &name) override;
	bool isKnownSourceImage(const std::string &name) override;
	core::dimension2d<u32> getTextureDimensions(const std::string &name) override;
	video::SColor getTextureAverageColor(const std::string &name) override;
	u8 getTextureMinAlpha(const std::string &name) override;
	void setImageCaching(bool enabled) override;

	void processQueue() override;
	bool insertSourceImage(const std::string &name, video::IImage *image) override;
	void rebuildImagesAndTextures() override;
	size_t imageBytesCharged() const override { return m_image_source.sourceCache().bytesCharged(); }
	void beginFrame(f32 dtime) override;
	size_t texturesWaiting() const override { return m_waiting.size(); }
	bool textureWaits(u32 id) override
	{
		std::shared_lock<std::shared_mutex> lock(m_textureinfo_mutex);
		if (id >= m_textureinfo_cache.size())
			return false;
		const TextureInfo &entry = m_textureinfo_cache[id];
		return entry.waiting && (!entry.texture || entry.placeholder);
	}
	void setWorkLimits(const TextureWorkLimits &limits) override
	{
		m_limits = limits;
		m_session_work_left = std::min(m_session_work_left, limits.session_burst);
	}

private:
	u32 processRequestQueued(const TextureRequest &request);
	u32 processRequest(const TextureRequest &request);
	u32 generateTexture(const std::string &name);
	// Makes the texture of info's name (info.texture null before),
	// reserving its bytes first when its size is known.
	void makeTexture(TextureInfo &info, const ImageEstimate &estimate);
	u32 addEntry(TextureInfo &&info);
	// Gives a waiting texture its placeholder when that fits now; false
	// when the images' budget refused its bytes (it will be refused).
	bool addPlaceholder(TextureInfo &info, const ImageEstimate &estimate);
	u32 generateArrayTexture(const std::vector<std::string> &names);
	// With estimate, the string's cost found before is not found again.
	video::IImage *getOrGenerateImage(const std::string &name, std::set<std::string> &source_images,
			const ImageEstimate *estimate = nullptr);
	// Whether work fits what is left of the frame and of the session.
	bool fits(u64 work) const;
	// What making a texture of the estimate takes in all: its string's
	// work, its upload and its share as a texture.
	u64 textureWork(const ImageEstimate &estimate) const
	{
		return estimate.work + (estimate.made ? uploadWork(estimate.size) : 0) + m_limits.each_texture;
	}
	static u64 uploadWork(core::dimension2d<u32> size)
	{
		return u64(size.Width) * size.Height * k_texture_upload_work_per_pixel;
	}
	// Whether work may be done now, in this frame, ahead of none waiting.
	bool mayWorkNow(u64 work) const;
	void spendWork(u64 work);
	// Makes and rebuilds the waiting textures in order while they fit.
	void makeWaiting();
	// The image made for a texture, its bytes added to charged, or null
	// (the image dropped) when the images' budget refuses it.
	video::IImage *chargedImage(const std::string &name, video::IImage *image, size_t &charged);
	void rebuildTexture(TextureInfo &entry);
	// Drops the oldest image the cache keeps, giving back its bytes;
	// false when the cache is empty.
	bool dropOldestCachedImage();
	void dropCachedImage(ImageInfo &info);
	video::IVideoDriver *driver() const
	{
		sanity_check(m_driver);
		return m_driver;
	}
	void assertMainThread() const { sanity_check(std::this_thread::get_id() == m_main_thread); }

	std::thread::id m_main_thread;
	video::IVideoDriver *m_driver;
	ImageSource m_image_source;
	bool m_image_cache_enabled = false;
	std::unordered_map<std::string, ImageInfo> m_image_cache;
	// Names in the order they were cached (names dropped since may remain).
	std::deque<std::string> m_image_cache_order;
	// Images the cache could not keep while it is on (each logged once):
	// their size is answered without making the image again.
	std::unordered_map<std::string, core::dimension2d<u32>> m_image_cache_refused;
	MutexedMap<std::string, bool> m_source_image_known;
	std::vector<TextureInfo> m_textureinfo_cache;
	std::unordered_map<std::string, u32> m_name_to_id;
	// Lookups from mesh workers share it; only new entries and rebuilds
	// take it alone.
	std::shared_mutex m_textureinfo_mutex;
	TextureRequestQueue m_request_queue;
	// Textures replaced by a rebuild: they stay in the driver, and what
	// they took of the images' budget stays charged.
	std::vector<video::ITexture *> m_texture_trash;
	std::unordered_map<std::string, Palette> m_palettes;
	bool m_mesh_filtering;
	// Texture work, counted from the first frame on: what is left of the
	// frame's and of the session's account, and what waits for them.
	TextureWorkLimits m_limits;
	bool m_frames_counted = false;
	u64 m_frame_work_left = 0;
	u64 m_session_work_left = k_session_texture_work_burst;
	std::deque<WaitingTexture> m_waiting;
};

TextureSource::TextureSource(video::IVideoDriver *driver, size_t image_budget,
		HeldBytesAccount *held) :
	m_main_thread(std::this_thread::get_id()), m_driver(driver),
	m_image_source(driver, image_budget, held),
	m_mesh_filtering(mesh_filtering_from_settings())
{
	sanity_check(driver);
	m_textureinfo_cache.emplace_back();
	m_name_to_id[""] = 0;
	// Images cached to save work give way to what must be kept.
	m_image_source.sourceCache().setSpareReleaser([this] { return dropOldestCachedImage(); });
}

TextureSource::~TextureSource()
{
	video::IVideoDriver *drv = driver();
	const u32 textures_before = drv->getTextureCount();
	m_image_source.sourceCache().setSpareReleaser(nullptr);
	for (auto &entry : m_image_cache)
		entry.second.image->drop();
	m_image_cache.clear();
	for (TextureInfo &info : m_textureinfo_cache) {
		if (info.texture)
			drv->removeTexture(info.texture);
	}
	m_textureinfo_cache.clear();
	for (video::ITexture *texture : m_texture_trash)
		drv->removeTexture(texture);
	m_texture_trash.clear();
	infostream << "~TextureSource() before cleanup: " << textures_before
			<< " after: " << drv->getTextureCount() << std::endl;
}

u32 TextureSource::getTextureId(const std::string &name)
{
	{
		std::shared_lock<std::shared_mutex> lock(m_textureinfo_mutex);
		auto it = m_name_to_id.find(name);
		if (it != m_name_to_id.end())
			return it->second;
	}
	TextureRequest request;
	request.type = video::ETT_2D;
	request.images.push_back(name);
	return processRequestQueued(request);
}

video::ITexture *TextureSource::getTexture(const std::string &name, u32 *id)
{
	const u32 actual = getTextureId(name);
	if (id)
		*id = actual;
	return getTexture(actual);
}

video::ITexture *TextureSource::getTexture(u32 id)
{
	std::shared_lock<std::shared_mutex> lock(m_textureinfo_mutex);
	if (id >= m_textureinfo_cache.size())
		return nullptr;
	return m_textureinfo_cache[id].texture;
}

std::string TextureSource::getTextureName(u32 id)
{
	std::shared_lock<std::shared_mutex> lock(m_textureinfo_mutex);
	if (id >= m_textureinfo_cache.size()) {
		errorstream << "TextureSource::getTextureName(): id=" << id
				<< " >= m_textureinfo_cache.size()=" << m_textureinfo_cache.size() << std::endl;
		return "";
	}
	return m_textureinfo_cache[id].name;
}

u32 TextureSource::processRequestQueued(const TextureRequest &request)
{
	if (std::this_thread::get_id() == m_main_thread)
		return processRequest(request);

	infostream << "TextureSource: Queued: " << request << std::endl;
	const std::shared_ptr<TextureResultQueue> results = thread_texture_results();
	m_request_queue.add(request, std::this_thread::get_id(), 0, results);

	const auto deadline = std::chrono::steady_clock::now() +
			std::chrono::milliseconds(k_texture_request_wait_ms);
	for (;;) {
		const auto left = std::chrono::ceil<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			break;
		try {
			TextureRequestQueue::Result result = results->pop_front(static_cast<u32>(left.count()));
			// A late answer to a request this thread gave up on earlier
			// is not the answer to this one.
			if (result.key == request)
				return result.item;
		} catch (ItemNotFoundException &) {
			break;
		}
	}
	errorstream << "TextureSource: Waiting for texture " << request << " timed out." << std::endl;
	return 0;
}

void TextureSource::processQueue()
{
	while (!m_request_queue.empty()) {
		TextureRequestQueue::Request request;
		try {
			request = m_request_queue.pop(0);
		} catch (ItemNotFoundException &) {
			return;
		}
		const u32 id = processRequest(request.key);
		TextureRequestQueue::pushResult(request, id);
	}
}

u32 TextureSource::processRequest(const TextureRequest &request)
{
	if (request.type == video::ETT_2D && request.images.size() == 1)
		return generateTexture(request.images[0]);
	if (request.type == video::ETT_2D_ARRAY)
		return generateArrayTexture(request.images);
	errorstream << "TextureSource::processRequest(): unknown type " << request.type << std::endl;
	return 0;
}

video::IImage *TextureSource::getOrGenerateImage(const std::string &name,
		std::set<std::string> &source_images, const ImageEstimate *estimate)
{
	auto cached = m_image_cache.find(name);
	if (cached != m_image_cache.end()) {
		source_images.insert(cached->second.source_images.begin(), cached->second.source_images.end());
		cached->second.image->grab();
		return cached->second.image;
	}
	std::set<std::string> local;
	video::IImage *image = m_image_source.generateImage(name, local, estimate);
	spendWork(m_image_source.lastWork());
	if (image && m_image_cache_enabled) {
		// Kept within the images' budget, from what source images and
		// textures leave spare; past it the image is used once and not kept.
		SourceImageCache &budget = m_image_source.sourceCache();
		const size_t bytes = image->getImageDataSizeInBytes();
		if (budget.chargeSpare(bytes)) {
			image->grab();
			ImageInfo &info = m_image_cache[name];
			if (info.image)
				dropCachedImage(info);
			info.image = image;
			info.source_images = local;
			info.charged = bytes;
			m_image_cache_order.push_back(name);
		} else if (m_image_cache_refused.emplace(name, image->getDimension()).second) {
			errorstream << "TextureSource: not keeping the image \"" << name << "\" ("
					<< (bytes >> 20) << " MiB) for reuse: the images and textures kept would "
					<< "pass their budget of " << (budget.budget() >> 20) << " MiB" << std::endl;
		}
	}
	source_images.insert(local.begin(), local.end());
	return image;
}

void TextureSource::dropCachedImage(ImageInfo &info)
{
	info.image->drop();
	info.image = nullptr;
	m_image_source.sourceCache().releaseSpare(info.charged);
	info.charged = 0;
}

bool TextureSource::dropOldestCachedImage()
{
	while (!m_image_cache_order.empty()) {
		const std::string name = std::move(m_image_cache_order.front());
		m_image_cache_order.pop_front();
		auto it = m_image_cache.find(name);
		if (it == m_image_cache.end())
			continue;
		dropCachedImage(it->second);
		m_image_cache.erase(it);
		return true;
	}
	return false;
}

video::IImage *TextureSource::chargedImage(const std::string &name, video::IImage *image,
		size_t &charged)
{
	if (!image)
		return nullptr;
	const size_t bytes = image->getImageDataSizeInBytes();
	if (!m_image_source.sourceCache().chargeTexture(name, bytes)) {
		image->drop();
		return nullptr;
	}
	charged += bytes;
	return image;
}

u32 TextureSource::generateTexture(const std::string &name)
{
	if (name.empty()) {
		infostream << "generateTexture(): name is empty" << std::endl;
		return 0;
	}
	{
		std::shared_lock<std::shared_mutex> lock(m_textureinfo_mutex);
		auto it = m_name_to_id.find(name);
		if (it != m_name_to_id.end())
			return it->second;
	}
	assertMainThread();

	TextureInfo info;
	info.type = video::ETT_2D;
	info.name = name;
	info.layer_names = {name};
	const ImageEstimate estimate = m_image_source.estimateImage(name);
	// Past what this frame or the session has left, it gets its id now
	// and its texture when there is room; a string that will be refused
	// is refused now, without its work.
	// One whose placeholder the images' budget refuses will be refused: it
	// is, now.
	if (!estimate.refused && !mayWorkNow(textureWork(estimate)) && addPlaceholder(info, estimate)) {
		info.waiting = true;
		const u32 id = addEntry(std::move(info));
		m_waiting.push_back({id, false});
		verbosestream << "TextureSource: \"" << name << "\" (" << estimate.work
				<< " pixels of work) waits for a later frame" << std::endl;
		return id;
	}
	makeTexture(info, estimate);
	return addEntry(std::move(info));
}

void TextureSource::makeTexture(TextureInfo &info, const ImageEstimate &estimate)
{
	spendWork(m_limits.each_texture);
	video::IVideoDriver *drv = driver();
	SourceImageCache &budget = m_image_source.sourceCache();
	// A texture the images' budget will refuse is refused before it is
	// made: its size is known.
	const size_t reserved = estimate.bytes();
	video::IImage *image = nullptr;
	if (reserved == 0 || budget.chargeTexture(info.name, reserved)) {
		image = getOrGenerateImage(info.name, info.source_images, &estimate);
		if (image && image->getImageDataSizeInBytes() == reserved) {
			info.charged = reserved;
		} else {
			budget.releaseTexture(reserved);
			image = chargedImage(info.name, image, info.charged);
		}
	}
	if (image) {
		spendWork(uploadWork(image->getDimension()));
		info.texture = drv->addTexture(engine_path(info.name), image);
		guiScalingCache(engine_path(info.name), drv, image);
		image->drop();
		if (!info.texture) {
			budget.releaseTexture(info.charged);
			info.charged = 0;
		}
	}
	if (!info.texture)
		warningstream << "generateTexture(): failed to upload texture \"" << info.name << "\"" << std::endl;
}

bool TextureSource::addPlaceholder(TextureInfo &info, const ImageEstimate &estimate)
{
	// Whoever keeps the texture it is given now (an object's material, an
	// item's mesh, a form's button) shows the texture once it is made into
	// it; one that does not fit now waits without (null, as those that
	// ask again each frame take it).
	const u64 work = estimate.made ? uploadWork(estimate.size) + m_limits.each_texture : 0;
	if (!estimate.made || !fits(work))
		return true;
	SourceImageCache &budget = m_image_source.sourceCache();
	if (!budget.chargeTexture(info.name, estimate.bytes()))
		return false;
	video::IImage *clear = video::createImageChecked(video::ECF_A8R8G8B8, estimate.size);
	if (clear) {
		clear->fill(video::SColor(0));
		info.texture = driver()->addTexture(engine_path(info.name), clear);
		clear->drop();
	}
	if (!info.texture) {
		budget.releaseTexture(estimate.bytes());
		return true;
	}
	spendWork(work);
	info.charged = estimate.bytes();
	info.placeholder = true;
	return true;
}

u32 TextureSource::addEntry(TextureInfo &&info)
{
	std::unique_lock<std::shared_mutex> lock(m_textureinfo_mutex);
	const u32 id = static_cast<u32>(m_textureinfo_cache.size());
	m_name_to_id[info.name] = id;
	m_textureinfo_cache.push_back(std::move(info));
	return id;
}

bool TextureSource::fits(u64 work) const
{
	return (work <= m_frame_work_left || m_frame_work_left == m_limits.frame) &&
			(work <= m_session_work_left || m_session_work_left == m_limits.session_burst);
}

bool TextureSource::mayWorkNow(u64 work) const
{
	return !m_frames_counted || (m_waiting.empty() && fits(work));
}

void TextureSource::spendWork(u64 work)
{
	if (!m_frames_counted)
		return;
	m_frame_work_left -= std::min(work, m_frame_work_left);
	m_session_work_left -= std::min(work, m_session_work_left);
}

void TextureSource::beginFrame(f32 dtime)
{
	assertMainThread();
	m_frames_counted = true;
	m_frame_work_left = m_limits.frame;
	// No more than the account holds: a long pause gives no more.
	const f64 seconds = std::clamp<f64>(dtime, 0.0, 3600.0);
	const f64 refill = std::min<f64>(seconds * static_cast<f64>(m_limits.session_per_second),
			static_cast<f64>(m_limits.session_burst));
	m_session_work_left = std::min(m_limits.session_burst, m_session_work_left + static_cast<u64>(refill));
	makeWaiting();
}

void TextureSource::makeWaiting()
{
	while (!m_waiting.empty()) {
		const WaitingTexture next = m_waiting.front();
		const TextureInfo &waiting = m_textureinfo_cache[next.id];
		const std::string name = waiting.name;
		// Found again: the source images it reads may have changed. An
		// array texture is not rebuilt (rebuildTexture says so).
		const ImageEstimate estimate = waiting.type == video::ETT_2D ? m_image_source.estimateImage(name) :
				ImageEstimate();
		if (!estimate.refused && !fits(textureWork(estimate)))
			return;
		m_waiting.pop_front();
		// A placeholder is made into the texture as a rebuild is.
		if (next.rebuild || waiting.placeholder) {
			spendWork(m_limits.each_texture);
			std::unique_lock<std::shared_mutex> lock(m_textureinfo_mutex);
			TextureInfo &entry = m_textureinfo_cache[next.id];
			entry.waiting = false;
			entry.placeholder = false;
			rebuildTexture(entry);
			continue;
		}
		TextureInfo made;
		made.name = name;
		makeTexture(made, estimate);
		std::unique_lock<std::shared_mutex> lock(m_textureinfo_mutex);
		TextureInfo &entry = m_textureinfo_cache[next.id];
		entry.texture = made.texture;
		entry.source_images = std::move(made.source_images);
		entry.charged = made.charged;
		entry.waiting = false;
	}
}

video::ITexture *TextureSource::addArrayTexture(const std::vector<std::string> &names, u32 *id)
{
	if (names.empty())
		return nullptr;
	TextureRequest request;
	request.type = video::ETT_2D_ARRAY;
	request.images = names;
	const u32 actual = processRequestQueued(request);
	if (id)
		*id = actual;
	std::shared_lock<std::shared_mutex> lock(m_textureinfo_mutex);
	if (actual == 0 || actual >= m_textureinfo_cache.size())
		return nullptr;
	return m_textureinfo_cache[actual].texture;
}

u32 TextureSource::generateArrayTexture(const std::vector<std::string> &names)
{
	assertMainThread();
	std::set<std::string> sources;
	std::vector<video::IImage *> images;
	images.reserve(names.size());
	size_t charged = 0;
	for (const std::string &name : names) {
		video::IImage *image = chargedImage(name, getOrGenerateImage(name, sources), charged);
		if (!image) {
			errorstream << "generateArrayTexture(): one of " << names.size()
					<< " images failed to generate, aborting." << std::endl;
			for (video::IImage *made : images)
				made->drop();
			m_image_source.sourceCache().releaseTexture(charged);
			return 0;
		}
		images.push_back(image);
	}
	if (images.empty())
		return 0;
	video::IVideoDriver *drv = driver();

	std::unique_lock<std::shared_mutex> lock(m_textureinfo_mutex);
	const u32 id = static_cast<u32>(m_textureinfo_cache.size());
	const core::dimension2d<u32> size = images[0]->getDimension();
	char name[64];
	std::snprintf(name, sizeof(name), "array#%u %ux%ux%zu", id, size.Width, size.Height, images.size());
	video::ITexture *texture = drv->addArrayTexture(io::path(name), images.data(),
			static_cast<u32>(images.size()));
	for (video::IImage *image : images)
		image->drop();
	if (!texture) {
		warningstream << "generateArrayTexture(): failed to upload texture \"" << name << "\"" << std::endl;
		// Nothing of its layers is kept.
		m_image_source.sourceCache().releaseTexture(charged);
		charged = 0;
	}

	TextureInfo info;
	info.type = video::ETT_2D_ARRAY;
	info.name = name;
	info.layer_names = names;
	info.texture = texture;
	info.source_images = std::move(sources);
	info.charged = charged;
	m_textureinfo_cache.push_back(std::move(info));
	m_name_to_id[name] = id;
	return id;
}

Palette *TextureSource::getPalette(const std::string &name)
{
	assertMainThread();
	if (name.empty())
		return nullptr;
	auto known = m_palettes.find(name);
	if (known != m_palettes.end())
		return &known->second;

	std::set<std::string> scratch;
	video::IImage *image = getOrGenerateImage(name, scratch);
	if (!image) {
		warningstream << "TextureSource::getPalette(): palette \"" << name
				<< "\" could not be loaded." << std::endl;
		return nullptr;
	}
	const core::dimension2d<u32> size = image->getDimension();
	u64 count = u64(size.Width) * size.Height;
	if (count == 0) {
		image->drop();
		return nullptr;
	}
	if (count > 256) {
		warningstream << "TextureSource::getPalette(): the specified" << " palette image \"" << name
				<< "\" is larger than 256" << " pixels, using the first 256." << std::endl;
		count = 256;
	} else if (256 % count != 0) {
		warningstream << "TextureSource::getPalette(): the " << "specified palette image \"" << name
				<< "\" does not " << "contain power of two pixels." << std::endl;
	}
	const u32 step = static_cast<u32>(256 / count);
	Palette palette;
	palette.reserve(256);
	for (u32 i = 0; i < count; ++i) {
		const video::SColor colour = image->getPixel(i % size.Width, i / size.Width);
		palette.insert(palette.end(), step, colour);
	}
	image->drop();
	while (palette.size() < 256)
		palette.push_back(video::SColor(0xFFFFFFFF));
	return &(m_palettes[name] = std::move(palette));
}

bool TextureSource::isKnownSourceImage(const std::string &name)
{
	bool known = false;
	if (m_source_image_known.get(name, &known))
		return known;
	known = !getTexturePath(name).empty();
	m_source_image_known.set(name, known);
	return known;
}

core::dimension2d<u32> TextureSource::getTextureDimensions(const std::string &name)
{
	if (name.empty())
		return {};
	auto known = m_image_cache_refused.find(name);
	if (known != m_image_cache_refused.end())
		return known->second;
	std::set<std::string> scratch;
	video::IImage *image = getOrGenerateImage(name, scratch);
	if (!image)
		return {};
	const core::dimension2d<u32> size = image->getDimension();
	image->drop();
	return size;
}

video::SColor TextureSource::getTextureAverageColor(const std::string &name)
{
	if (name.empty())
		return video::SColor(0);
	std::set<std::string> scratch;
	video::IImage *image = getOrGenerateImage(name, scratch);
	if (!image)
		return video::SColor(0);
	const video::SColor colour = imageAverageColor(image);
	image->drop();
	return colour;
}

u8 TextureSource::getTextureMinAlpha(const std::string &name)
{
	if (name.empty())
		return 0;
	std::set<std::string> scratch;
	video::IImage *image = getOrGenerateImage(name, scratch);
	if (!image)
		return 0;
	const u8 least = imageMinAlpha(image);
	image->drop();
	return least;
}

void TextureSource::setImageCaching(bool enabled)
{
	m_image_cache_enabled = enabled;
	if (enabled)
		return;
	for (auto &entry : m_image_cache)
		dropCachedImage(entry.second);
	m_image_cache.clear();
	m_image_cache_order.clear();
	m_image_cache_refused.clear();
}

void TextureSource::rebuildTexture(TextureInfo &entry)
{
	assertMainThread();
	if (entry.type != video::ETT_2D) {
		infostream << "TextureSource::rebuildTexture(): Refusing to rebuild array texture" << std::endl;
		return;
	}
	video::IVideoDriver *drv = driver();
	std::set<std::string> sources;
	video::IImage *image = getOrGenerateImage(entry.name, sources);
	video::ITexture *old = entry.texture;
	const bool same_shape = image && old && old->getColorFormat() == image->getColorFormat() &&
			old->getSize() == image->getDimension();
	if (!same_shape) {
		// The old texture stays in the driver (in the trash) with its bytes
		// charged; the new one is charged on its own.
		if (!old)
			m_image_source.sourceCache().releaseTexture(entry.charged);
		entry.charged = 0;
		image = chargedImage(entry.name, image, entry.charged);
	}
	if (image) {
		if (same_shape) {
			// The texture's memory is reused: what it took stays charged.
			spendWork(uploadWork(image->getDimension()));
			void *pixels = old->lock(video::ETLM_WRITE_ONLY, 0, 0, video::ETLF_FLIP_Y_UP_RTT);
			if (pixels) {
				const core::dimension2d<u32> size = image->getDimension();
				std::memcpy(pixels, image->getData(), size_t(size.Width) * size.Height *
						texture_bytes_per_pixel(image->getColorFormat()));
				old->unlock();
				old->regenerateMipMapLevels();
			} else {
				warningstream << "TextureSource::rebuildTexture(): lock failed for \"" << entry.name
						<< "\"" << std::endl;
			}
		} else {
			spendWork(uploadWork(image->getDimension()));
			entry.texture = drv->addTexture(engine_path(entry.name), image);
			if (!entry.texture) {
				m_image_source.sourceCache().releaseTexture(entry.charged);
				entry.charged = 0;
			}
			if (old)
				m_texture_trash.push_back(old);
		}
		guiScalingCache(engine_path(entry.name), drv, image);
		image->drop();
	} else {
		entry.texture = nullptr;
		if (old)
			m_texture_trash.push_back(old);
	}
	entry.source_images = std::move(sources);
}

bool TextureSource::insertSourceImage(const std::string &name, video::IImage *image)
{
	assertMainThread();
	if (!m_image_source.insertSourceImage(name, image, true))
		return false;
	m_source_image_known.set(name, true);

	// Images kept for node visuals that were made from the old source
	// image would bring the old pixels back into the rebuild.
	for (auto it = m_image_cache.begin(); it != m_image_cache.end();) {
		if (it->second.source_images.count(name)) {
			dropCachedImage(it->second);
			it = m_image_cache.erase(it);
		} else {
			++it;
		}
	}

	std::unique_lock<std::shared_mutex> lock(m_textureinfo_mutex);
	u32 rebuilt = 0;
	for (u32 id = 0; id < m_textureinfo_cache.size(); ++id) {
		TextureInfo &entry = m_textureinfo_cache[id];
		if (entry.name.empty() || !entry.source_images.count(name))
			continue;
		++rebuilt;
		// In the game the rebuilds share the frames' work with the rest.
		if (!m_frames_counted) {
			rebuildTexture(entry);
		} else if (!entry.waiting) {
			entry.waiting = true;
			m_waiting.push_back({id, true});
		}
	}
	if (rebuilt > 0)
		verbosestream << "TextureSource: inserting \"" << name << "\" caused rebuild of "
				<< rebuilt << " textures." << std::endl;
	return true;
}

void TextureSource::rebuildImagesAndTextures()
{
	std::unique_lock<std::shared_mutex> lock(m_textureinfo_mutex);
	driver();
	u32 count = 0;
	for (const TextureInfo &entry : m_textureinfo_cache)
		count += !entry.name.empty();
	infostream << "TextureSource: recreating " << count << " textures" << std::endl;
	for (TextureInfo &entry : m_textureinfo_cache) {
		if (!entry.name.empty())
			rebuildTexture(entry);
	}
}

} // namespace

IWritableTextureSource *createTextureSource(video::IVideoDriver *driver, size_t image_budget,
		HeldBytesAccount *held)
{
	return new TextureSource(driver, image_budget, held);
}
