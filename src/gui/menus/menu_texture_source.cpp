#include "gui/menus/menu_texture_source.h"

#include "base/system/log.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"

MenuTextureSource::~MenuTextureSource()
{
	const u32 before = m_driver->getTextureCount();
	for (video::ITexture *texture : m_made)
		m_driver->removeTexture(texture);
	m_made.clear();
	infostream << "~MenuTextureSource() before cleanup: " << before << " after: " << m_driver->getTextureCount()
			<< std::endl;
}

video::ITexture *MenuTextureSource::getTexture(const std::string &name, u32 *id)
{
	if (id)
		*id = 1;
	if (name.empty())
		return nullptr;
	if (video::ITexture *known = m_driver->findTexture(name.c_str()))
		return known;
	verbosestream << "MenuTextureSource: loading " << name << std::endl;
	video::IImage *image = m_driver->createImageFromFile(name.c_str());
	if (!image)
		return nullptr;
	video::ITexture *texture = m_driver->addTexture(name.c_str(), image);
	image->drop();
	if (texture)
		m_made.push_back(texture);
	return texture;
}
