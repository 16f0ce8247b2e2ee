#include "client/game/game_textures.h"

#include "base/system/log.h"
#include "client/game/media_font_receiver.h"
#include "client/textures/gui_scaling.h"
#include "client/textures/texture_paths.h"
#include "engine/video/IVideoDriver.h"

GameTextures::GameTextures(engine::video::IVideoDriver *driver, HeldBytesAccount *held) :
	m_driver(driver)
{
	// Texture packs may have changed since the last game.
	clearTextureNameCache();
	m_source.reset(createTextureSource(driver, SourceImageCache::DEFAULT_BUDGET, held));
	// The GUI's scaled copies of the server's images are held with them.
	guiScalingChargeTo(held);
}

GameTextures::~GameTextures()
{
	// Scaled GUI copies live in the driver beside the source's textures.
	guiScalingCacheClear();
	guiScalingChargeTo(nullptr);
	m_source.reset();
	clearTextureNameCache();
}

bool GameTextures::insertSourceImage(const std::string &name, engine::video::IImage *image)
{
	return m_source->insertSourceImage(name, image);
}

void GameTextures::setMediaFont(const std::string &name, std::string_view data)
{
	if (g_media_font_receiver) {
		g_media_font_receiver->setMediaFont(name, data);
		return;
	}
	errorstream << "Client: font \"" << name << "\" from the server is not used: "
			<< "no font engine is available yet" << std::endl;
}

void GameTextures::setShaderSource(IWritableShaderSource *shaders)
{
	m_game_node_shaders.reset(shaders ? new GameNodeShaders(*shaders) : nullptr);
	m_node_shaders = m_game_node_shaders.get();
}

void GameTextures::clearGuiScalingCache()
{
	guiScalingCacheClear();
}

void GameTextures::rebuildImagesAndTextures()
{
	m_source->rebuildImagesAndTextures();
}

void GameTextures::fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
		void *progress)
{
	NodeVisualsSources sources;
	sources.tsrc = m_source.get();
	sources.shdsrc = m_node_shaders;
	if (!m_node_shaders) {
		warningstream << "Node visuals: no shader source is available yet; "
				<< "tiles get no shaders" << std::endl;
	}
	if (m_driver && m_driver->queryFeature(engine::video::EVDF_ARRAY_TEXTURES_2D))
		sources.driver_array_layers = m_driver->getLimits().MaxArrayTextureLayers;
	::fillNodeVisuals(ndef, client, sources, progress);
}
