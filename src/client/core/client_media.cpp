// Received media by kind: the file name's ending alone decides where the
// bytes go, since the server announces nothing else about a file.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/system/debug.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/translation.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/client_services.h"
#include "client/core/sscsm_events.h"
#include "base/text/string.h"
#include "client/core/client_scripting.h"
#include "client/sound/sound_manager.h"
#include "world/common/texture_override.h"
#include "world/items/itemdef.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "engine/io/read_files.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/image_codecs.h"

namespace
{

// Case-sensitive on purpose: "x.PNG" is not an image, and a bare ".png"
// names nothing.
bool media_name_has_ending(std::string_view name, std::string_view ending)
{
	return name.size() > ending.size() &&
			name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

bool media_name_has_any_ending(std::string_view name, std::initializer_list<std::string_view> endings)
{
	for (std::string_view e : endings)
		if (media_name_has_ending(name, e))
			return true;
	return false;
}

std::string media_name_without_ending(const std::string &name)
{
	return name.substr(0, name.rfind('.'));
}

// "step.1.ogg" and "step.2.ogg" are variants of one sound, "step": the
// player hears one of them at random.
std::string media_sound_group(const std::string &name)
{
	std::string base = name.substr(0, name.size() - 4);
	if (base.size() >= 2 && base[base.size() - 2] == '.' && base.back() >= '0' && base.back() <= '9')
		base.resize(base.size() - 2);
	return base;
}

// The three image codecs the client accepts, picked by ending and then by
// content, as the video driver picks among its loaders.
engine::video::IImage *media_decode_image(engine::io::IReadFile *file)
{
	using namespace engine::video;
	IImageLoader *loaders[] = {createImageLoaderPNG(), createImageLoaderJPG(), createImageLoaderTGA()};
	IImage *image = nullptr;
	for (IImageLoader *loader : loaders) {
		if (!image && loader->isALoadableFileExtension(file->getFileName())) {
			file->seek(0);
			if (loader->isALoadableFileFormat(file)) {
				file->seek(0);
				image = loader->loadImage(file);
			}
		}
	}
	for (IImageLoader *loader : loaders)
		loader->drop();
	return image;
}

// The kinds of file the client keeps as their bytes (or close to them) for
// the whole session; images are decoded, and kept in the image budget.
bool media_kept_as_bytes(const std::string &filename)
{
	return media_name_has_any_ending(filename,
				   {".ogg", ".x", ".b3d", ".obj", ".gltf", ".glb", ".ttf", ".woff"}) ||
			!Translations::getFileLanguage(filename).empty();
}

std::string mib(u64 bytes)
{
	return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

std::string Client::joinMediaLimitReason() const
{
	return "The server's media are larger than the " + mib(m_join_media_limit) + " the client takes";
}

bool Client::loadMedia(const std::string &data, const std::string &filename, bool pushed)
{
	const u64 bytes = data.size();
	if (!pushed) {
		if (bytes > m_join_media_limit - std::min(m_join_media_limit, m_join_media_bytes)) {
			m_media_refusal = joinMediaLimitReason();
			m_join_media_failure = m_media_refusal;
			return false;
		}
		m_join_media_bytes += bytes;
	}
	if (!media_kept_as_bytes(filename))
		return loadMediaKind(data, filename, pushed);

	// Charged before the file is taken; a file of the same name replaces
	// the one kept, so only the growth needs room.
	HeldBytes &kept = m_kept_media[filename];
	const u64 old_bytes = kept.bytes();
	if (!kept.resize(m_server_held, std::max(old_bytes, bytes))) {
		if (old_bytes == 0)
			m_kept_media.erase(filename);
		m_media_refusal = "the server's media would take the client past the " +
				mib(m_server_held.limit()) + " it keeps over a session (" +
				mib(m_server_held.held()) + " held, this file " + std::to_string(bytes) +
				" bytes)";
		if (!pushed)
			m_join_media_failure = "The server's media are larger than the " +
					mib(m_server_held.limit()) + " the client keeps";
		return false;
	}
	const bool taken = loadMediaKind(data, filename, pushed);
	kept.resize(m_server_held, taken ? bytes : old_bytes);
	if (kept.bytes() == 0)
		m_kept_media.erase(filename);
	return taken;
}

bool Client::loadMediaKind(const std::string &data, const std::string &filename, bool pushed)
{
	const std::string quoted = "\"" + filename + "\"";

	if (media_name_has_any_ending(filename, {".png", ".jpg", ".tga"})) {
		tracestream << "Client: Attempting to load image file " << quoted << std::endl;
		engine::io::IReadFile *file = engine::io::createMemoryReadFile(
				data.data(), (long)data.size(), filename.c_str(), false);
		FATAL_ERROR_IF(!file, "Could not create engine memory file.");
		engine::video::IImage *image = media_decode_image(file);
		file->drop();
		if (!image) {
			errorstream << "Client: Cannot create image from data of file " << quoted << std::endl;
			return false;
		}
		bool taken = false;
		if (m_media_sinks) {
			taken = m_media_sinks->insertSourceImage(filename, image);
			// A pushed image the game could not hold is refused as a
			// pushed model is; at the join the game goes on without it.
			if (!taken && pushed) {
				m_media_refusal = "the server's image " + quoted + " would take the images or "
						"what the client holds for the server past their limits (" +
						mib(m_server_held.held()) + " of " + mib(m_server_held.limit()) + " held)";
			}
		} else {
			errorstream << "Client: no texture source is available yet for image file "
					<< quoted << std::endl;
		}
		image->drop();
		return taken;
	}

	if (media_name_has_ending(filename, ".ogg")) {
		tracestream << "Client: Attempting to load sound file " << quoted << std::endl;
		if (!m_sound->loadSoundData(filename, std::string(data)))
			return false;
		m_sound->addSoundToGroup(filename, media_sound_group(filename));
		return true;
	}

	if (media_name_has_any_ending(filename, {".x", ".b3d", ".obj", ".gltf", ".glb"})) {
		tracestream << "Client: Storing model into memory " << quoted << std::endl;
		if (m_mesh_data.count(filename))
			errorstream << "Multiple models with name " << quoted
					<< " found; replacing previous model" << std::endl;
		m_mesh_data[filename] = data;
		return true;
	}

	if (!Translations::getFileLanguage(filename).empty()) {
		// A translation changes every text already shown; only the join
		// may bring one.
		if (pushed)
			return false;
		tracestream << "Client: Loading translation: " << quoted << std::endl;
		client_translations.setTargetLanguage(gettext_get_lang_code());
		client_translations.loadTranslation(filename, data);
		return true;
	}

	if (media_name_has_any_ending(filename, {".ttf", ".woff"})) {
		verbosestream << "Client: Loading file as font: " << quoted << std::endl;
		if (m_media_sinks)
			m_media_sinks->setMediaFont(media_name_without_ending(filename), data);
		else
			errorstream << "Client: no font engine is available yet for font file "
					<< quoted << std::endl;
		return true;
	}

	errorstream << "Client: Don't know how to load file " << quoted << std::endl;
	return false;
}

bool Client::mediaReceiveProgress(int &received, int &total, u64 &bytes) const
{
	if (!m_media_downloader || !m_media_downloader->isStarted())
		return false;
	received = m_media_downloader->getUncachedReceivedCount();
	total = m_media_downloader->getUncachedCount();
	bytes = m_media_downloader->getRemoteBytesReceived();
	return true;
}

std::string Client::contentWaitFailure(ContentStallWatch &watch, f32 dtime)
{
	int received = 0, total = 0;
	u64 bytes = 0;
	mediaReceiveProgress(received, total, bytes);
	const u64 progress = (u64)itemdefReceived() + nodedefReceived() +
			(u64)std::max(received, 0) + bytes;
	const ClientMediaDownloader *media = m_media_downloader.get();
	if (!m_join_media_failure.empty())
		return m_join_media_failure;
	if (!watch.update(dtime, progress))
		return "";
	std::string reason = "The server's content stopped arriving for " +
			std::to_string((int)watch.timeout()) + " seconds";
	if (media && !media->lastFailedCheck().empty())
		reason += ": the media file \"" + media->lastFailedCheck() + "\" kept failing its check";
	return reason;
}

engine::scene::IAnimatedMesh *Client::getMesh(const std::string &filename, bool *found)
{
	auto it = m_mesh_data.find(filename);
	if (it == m_mesh_data.end())
		return nullptr;
	if (found)
		*found = true;
	if (!m_scene_manager) {
		errorstream << "Client: no scene manager is available yet for model \"" << filename
				<< "\"" << std::endl;
		return nullptr;
	}

	engine::scene::IAnimatedMesh *mesh =
			m_scene_manager->getMeshCache()->getMeshByName(filename.c_str());
	if (mesh) {
		mesh->grab();
		return mesh;
	}

	const std::string &bytes = it->second;
	engine::io::IReadFile *file = engine::io::createMemoryReadFile(
			bytes.data(), (long)bytes.size(), filename.c_str(), false);
	FATAL_ERROR_IF(!file, "Could not create/open RAM file");
	mesh = m_scene_manager->getMesh(file);
	file->drop();
	if (mesh)
		mesh->grab();
	return mesh;
}

engine::scene::IMeshManipulator *Client::getMeshManipulator()
{
	return m_scene_manager ? m_scene_manager->getMeshManipulator() : nullptr;
}

void Client::loadSSCSM()
{
	std::string enabled;
	if (!m_sscsm || !g_settings->getNoEx("enable_sscsm", enabled) || enabled != "singleplayer")
		return;
	const std::string path = "sscsm_test0:init.lua";
	m_sscsm->runEvent(this, std::make_unique<SSCSMEventUpdateVFSFiles>(
			std::vector<std::pair<std::string, std::string>>{{path, sscsm_test_mod_script}}));
	m_sscsm->runEvent(this, std::make_unique<SSCSMEventLoadMods>(
			std::vector<std::pair<std::string, std::string>>{{"sscsm_test0", path}}));
}

namespace
{

std::wstring content_text(const char *english)
{
	return utf8_to_wide(gettext_lookup(english));
}

} // namespace

void Client::drawLoadScreen(const std::wstring &text, float dtime, int percent)
{
	m_drawing->drawLoadScreen(text, dtime, percent);
}

void Client::afterContentReceived()
{
	infostream << "Client::afterContentReceived() started" << std::endl;
	m_drawing->clearGuiScalingCache();

	infostream << "- Rebuilding images and textures" << std::endl;
	drawLoadScreen(content_text("Loading textures..."), 0, 66);
	m_drawing->rebuildImagesAndTextures();

	infostream << "- Rebuilding shaders" << std::endl;
	drawLoadScreen(content_text("Rebuilding shaders..."), 0, 68);
	m_drawing->rebuildShaders();

	infostream << "- Updating node aliases" << std::endl;
	drawLoadScreen(content_text("Initializing nodes..."), 0, 70);
	m_nodedef->updateAliases(m_itemdef);
	// A later texture folder's override is applied last, so it wins.
	forEachTextureOverrideFile([this](const TextureOverrideSource &source) {
		m_nodedef->applyTextureOverrides(source.getNodeTileOverrides());
		m_itemdef->applyTextureOverrides(source.getItemTextureOverrides());
	});
	m_nodedef->setNodeRegistrationComplete(true);
	m_nodedef->runNodeResolveCallbacks();

	infostream << "- Updating node visuals" << std::endl;
	ContentProgress progress;
	progress.last_draw_ms = m_clock_ms();
	progress.text_base = content_text("Initializing nodes");
	m_drawing->fillNodeVisuals(m_nodedef, this, &progress);

	if (m_sscsm)
		m_sscsm->runEvent(this, std::make_unique<SSCSMEventAfterContentReceived>());

	set_light_curve(g_settings->getFloat("display_gamma"));

	infostream << "- Starting mesh update thread" << std::endl;
	m_mesh_update_manager->start();

	m_state = LC_Ready;
	sendReady();

	// Mods loaded before the player was ready get their player object now.
	if (m_mods_loaded && m_script && m_lua_objects)
		m_lua_objects->createLocalPlayer(m_script->getStack(), m_env.getLocalPlayer());

	drawLoadScreen(content_text("Done!"), 0, 100);
	infostream << "Client::afterContentReceived() done" << std::endl;
}

void Client::showUpdateProgressTexture(void *progress, float fraction)
{
	auto *args = static_cast<ContentProgress *>(progress);
	const int percent = (int)std::ceil(fraction * 100);
	const u64 now = m_clock_ms();
	if (now - args->last_draw_ms <= 50)
		return;
	args->last_draw_ms = now;
	drawLoadScreen(args->text_base + L" " + std::to_wstring(percent) + L"%...", 0,
			70 + (int)std::ceil(0.29f * percent));
}
