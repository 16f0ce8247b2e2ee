// The HUD's text elements drawn with the font engine's fonts: the size and
// style a server or client mod gives a text element, and the colour escapes
// inside its text. Without this the HUD draws every text element in one
// font, its colour escapes dropped.
#pragma once

struct HudSources;
class FontEngine;

// engine must outlive the HUD made from sources.
void useFontEngineForHudText(HudSources &sources, FontEngine &engine);
