// The client's one source of fonts. Every part of the user interface asks
// for a font by FontSpec and borrows a shared FreeType font: server-sent
// fonts first (when the request allows them), then the font path settings,
// then the built-in defaults. Fonts are cached per request, faces per file;
// a font setting change only marks the engine, and the next frame's
// handleReload rebuilds the fonts and the skin's default font once.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/system/types.h"
#include "client/game/media_font_receiver.h"
#include "engine/gui/IGUIFont.h"

namespace engine::gui
{
class IGUIEnvironment;
}

class Settings;

namespace fonts
{
class FontFace;
}

enum FontMode : u8
{
	FM_Standard = 0,
	FM_Mono = 1,
	// For characters missing from the others; never bold or italic.
	FM_Fallback = 2,
	FM_MaxMode = 3,
	FM_Unspecified = 4,
};

constexpr u32 FONT_SIZE_UNSPECIFIED = 0xFFFFFFFF;

struct FontSpec
{
	FontSpec(u32 font_size = FONT_SIZE_UNSPECIFIED, FontMode font_mode = FM_Standard, bool font_bold = false,
			bool font_italic = false, bool font_allow_server_media = true) :
			size(font_size), mode(font_mode), bold(font_bold), italic(font_italic),
			allow_server_media(font_allow_server_media)
	{
	}

	u16 getHash() const
	{
		return static_cast<u16>(mode * 8 + (allow_server_media ? 4 : 0) + (bold ? 2 : 0) + (italic ? 1 : 0));
	}

	u32 size;
	FontMode mode;
	bool bold;
	bool italic;
	bool allow_server_media;
};

class FontEngine : public MediaFontReceiver
{
public:
	// The display density comes from the rendering engine once it exists;
	// until then (and in tests) the caller hands it in. Without one the
	// "display_density_factor" setting is the density. Throws BaseException
	// when not even the default font can be built.
	explicit FontEngine(gui::IGUIEnvironment *env, std::function<float()> display_density = {});
	~FontEngine() override;
	FontEngine(const FontEngine &) = delete;
	FontEngine &operator=(const FontEngine &) = delete;

	// Borrowed: the engine keeps the reference. Null only with may_fail;
	// otherwise a request nothing can serve throws BaseException.
	gui::IGUIFont *getFont(FontSpec spec, bool may_fail);
	gui::IGUIFont *getFont(FontSpec spec) { return getFont(spec, false); }

	u32 getTextHeight(const FontSpec &spec);
	u32 getTextWidth(const std::wstring &text, const FontSpec &spec);
	s32 getLineHeight(const FontSpec &spec);

	u32 getDefaultFontSize() const { return getFontSize(FM_Standard); }
	// The font_bold and font_italic choice of the regular font.
	bool getDefaultBold() const { return m_default_bold; }
	bool getDefaultItalic() const { return m_default_italic; }
	u32 getFontSize(FontMode mode) const;

	// Default sizes, bold and italic from the settings; rebuilds the cache
	// and the skin's default font.
	void readSettings();
	// Runs readSettings once when a font setting changed since the last call.
	void handleReload();

	// A font file the server sent, named by the media file without its
	// ".ttf" or ".woff" ending. The first font given under a name stays
	// until clearMediaFonts.
	void setMediaFont(const std::string &name, std::string_view data) override;
	void clearMediaFonts();

	// The pixel size a request of this size and mode is drawn at.
	u32 pixelSizeFor(u32 size, FontMode mode) const;

	static void fontSettingChanged(const std::string &name, void *userdata);

	// The setting names whose changes make the fonts reload.
	static const char *const k_font_setting_names[20];

private:
	void clearCache();
	void refreshSkinFont();
	gui::IGUIFont *initFont(const FontSpec &spec);
	float displayDensity() const;
	fonts::FontFace *faceForPath(const std::string &path);

	gui::IGUIEnvironment *m_env;
	std::function<float()> m_display_density;
	std::recursive_mutex m_font_mutex;
	std::map<u32, gui::IGUIFont *> m_font_cache[FM_MaxMode * 8];
	std::unordered_map<std::string, fonts::FontFace *> m_faces;
	std::unordered_map<std::string, fonts::FontFace *> m_media_faces;
	u32 m_default_size[FM_MaxMode] = {FONT_SIZE_UNSPECIFIED, FONT_SIZE_UNSPECIFIED, FONT_SIZE_UNSPECIFIED};
	bool m_default_bold = false;
	bool m_default_italic = false;
	// Set from setting callbacks, which may run on any thread.
	std::atomic<bool> m_needs_reload{false};
};

// Made by the client launcher before its GUI, deleted at its end.
extern FontEngine *g_fontengine;
