// Where fonts that a server sends go. The font engine sits above the game
// layer, so it registers itself here while it exists; the game's media
// sink hands fonts on to whoever is registered.
#pragma once

#include <string>
#include <string_view>

class MediaFontReceiver
{
public:
	virtual ~MediaFontReceiver() = default;
	// name: the media file name without its ".ttf" or ".woff" ending.
	virtual void setMediaFont(const std::string &name, std::string_view data) = 0;
};

// Main thread only; null while no font engine exists.
inline MediaFontReceiver *g_media_font_receiver = nullptr;
