#include "client/game/game_textures.h"

#include "base/system/log.h"
#include "client/textures/gui_scaling.h"
#include "client/textures/texture_paths.h"

GameTextures::GameTextures(engine::video::IVideoDriver *driver)
{
	// Texture packs may have changed since the last game.
	clearTextureNameCache();
	m_source.reset(createTextureSource(driver));
}

GameTextures::~GameTextures()
{
	// Scaled GUI copies live in the driver beside the source's textures.
	guiScalingCacheClear();
	m_source.reset();
	clearTextureNameCache();
}

void GameTextures::insertSourceImage(const std::string &name, engine::video::IImage *image)
{
	m_source->insertSourceImage(name, image);
}

void GameTextures::setMediaFont(const std::string &name, std::string_view data)
{
	errorstream << "Client: font \"" << name << "\" from the server is not used: "
			<< "no font engine is available yet" << std::endl;
}

void GameTextures::clearGuiScalingCache()
{
	guiScalingCacheClear();
}

void GameTextures::rebuildImagesAndTextures()
{
	m_source->rebuildImagesAndTextures();
}
