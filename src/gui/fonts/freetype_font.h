// The program's text font: glyphs rasterised by FreeType on first use,
// packed into square atlas textures (pages) and drawn as one batched quad
// call per page and run of equal colour, with an optional drop shadow.
// Characters the face lacks go to a fallback font.
//
// Everything here belongs to the main (GUI) thread: FreeType handles and
// the face count are not guarded.
#pragma once

#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/system/types.h"
#include "base/text/enriched_string.h"
#include "engine/core/array.h"
#include "engine/gui/IGUIFont.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"

namespace engine::video
{
class IVideoDriver;
}
namespace engine::gui
{
class IGUIEnvironment;
}

namespace fonts
{

// One opened font file, shared by every size made from it. A face made
// from memory keeps the bytes, since FreeType reads them for as long as
// the face lives. The first face starts the FreeType library; the last one
// to go shuts it down.
class FontFace : public engine::IReferenceCounted
{
public:
	// Null when FreeType cannot open the bytes (empty, truncated, not a
	// font). TrueType and WOFF are accepted.
	static FontFace *createFace(std::string &&bytes);
	// Null when the file cannot be opened as a font.
	static FontFace *loadFace(const std::string &path);

	~FontFace() override;

	FT_Face handle() const { return m_face; }
	// Live faces, for tests of the library's lifetime.
	static s64 liveFaceCount();
	static bool libraryRunning();

private:
	FontFace() = default;
	static FT_Library getFreeTypeLibrary();
	static FontFace *finishOpening(FontFace *face, FT_Error error);

	std::string m_bytes;
	FT_Face m_face = nullptr;
};

// Where one glyph's pixels live: zero everywhere until it is loaded.
struct GlyphRecord
{
	u32 page = 0;
	core::rect<s32> source_rect;
	core::vector2d<s32> offset;
	FT_Vector advance{0, 0};

	// An empty bitmap in the very first cell also reads as not loaded, and
	// so takes another cell when it is asked for again.
	bool isLoaded() const
	{
		return source_rect.UpperLeftCorner.X != 0 || source_rect.UpperLeftCorner.Y != 0 ||
				source_rect.LowerRightCorner.X != 0 || source_rect.LowerRightCorner.Y != 0;
	}
};

// A rendered glyph image waiting to be copied into its page texture.
struct PendingGlyphImage
{
	const GlyphRecord *glyph = nullptr;
	video::IImage *image = nullptr; // one reference owned
};

// One square texture of a font's atlas.
struct GlyphAtlasPage
{
	GlyphAtlasPage(video::IVideoDriver *driver, std::string name);
	~GlyphAtlasPage();
	GlyphAtlasPage(const GlyphAtlasPage &) = delete;
	GlyphAtlasPage &operator=(const GlyphAtlasPage &) = delete;

	// Copies the queued images into the texture under one lock; when the
	// lock gives no memory the queue waits for the next draw.
	void uploadPending();
	void clearBatch();

	video::ITexture *texture = nullptr;
	u32 available_slots = 0;
	u32 used_slots = 0;
	core::array<core::vector2d<s32>> render_positions;
	core::array<core::rect<s32>> render_source_rects;
	std::vector<video::SColor> render_colors;
	std::vector<PendingGlyphImage> pending;
	video::IVideoDriver *driver = nullptr;
	std::string name;
};

class FreeTypeFont : public gui::IGUIFont
{
public:
	// The environment (may be null) gives the video driver.
	explicit FreeTypeFont(gui::IGUIEnvironment *env);
	explicit FreeTypeFont(video::IVideoDriver *driver);
	~FreeTypeFont() override;

	// A loaded font with the shadow set, or null when load refuses.
	static FreeTypeFont *createTTFont(gui::IGUIEnvironment *env, FontFace *face, u32 size,
			bool antialias = true, bool preload = true, u32 shadow_offset = 0,
			u32 shadow_alpha = 255);
	static FreeTypeFont *createTTFont(video::IVideoDriver *driver, FontFace *face, u32 size,
			bool antialias = true, bool preload = true, u32 shadow_offset = 0,
			u32 shadow_alpha = 255);

	// False (nothing changed) without a face, a driver or a usable size. A
	// size above the largest page the driver allows is clamped to it.
	bool load(FontFace *face, u32 size, bool antialias, bool preload);

	// The face's glyph index of c, 0 when it has none; loads the glyph and
	// its batch neighbours on first use.
	u32 getGlyphIndexByChar(char32_t c) const;

	void draw(const EnrichedString &text, const core::rect<s32> &position, bool hcenter = false,
			bool vcenter = false, const core::rect<s32> *clip = nullptr);

	// engine::gui::IGUIFont
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position,
			video::SColor color, bool hcenter = false, bool vcenter = false,
			const core::rect<s32> *clip = nullptr) override;
	core::dimension2d<u32> getDimension(const wchar_t *text) const override;
	s32 getCharacterFromPos(const wchar_t *text, s32 pixel_x) const override;
	void setKerningWidth(s32 kerning) override { m_kerning_width = kerning; }
	void setKerningHeight(s32 kerning) override { m_kerning_height = kerning; }
	core::vector2d<s32> getKerning(wchar_t thisLetter = 0, wchar_t previousLetter = 0) const override;
	void setInvisibleCharacters(const wchar_t *s) override;

	core::dimension2d<u32> getDimension(const std::u32string &text) const;
	core::vector2d<s32> getKerning(char32_t thisLetter, char32_t previousLetter) const;

	// Null allowed. A font that would end up as its own fallback (itself,
	// or through the chain of fallbacks) is refused with an error line and
	// the previous fallback stays.
	bool setFallback(gui::IGUIFont *font);
	gui::IGUIFont *getFallback() const { return m_fallback; }

	void setShadowOffset(u32 offset);
	void setShadowAlpha(u32 alpha) { m_shadow_alpha = alpha; }
	u32 getShadowOffset() const { return m_shadow_offset; }
	u32 getShadowAlpha() const { return m_shadow_alpha; }

	u32 getFontSize() const { return m_size; }
	// 26.6 fixed point, as FreeType gives them.
	s32 getAscender() const { return static_cast<s32>(m_metrics.ascender); }
	const FT_Size_Metrics &getSizeMetrics() const { return m_metrics; }
	u32 getLineHeight() const;
	bool isMonochrome() const { return m_monochrome; }
	FontFace *getFace() const { return m_face; }

	u32 getPageCount() const { return static_cast<u32>(m_pages.size()); }
	const GlyphAtlasPage &getPage(u32 i) const { return *m_pages[i]; }
	// The record of glyph index n (n > 0), null outside the face.
	const GlyphRecord *getGlyph(u32 n) const;

	// UTF-16 (or UTF-32) units to code points: a surrogate pair becomes one
	// code point, a high surrogate without its low half is dropped, and
	// every other unit is copied. The view form keeps NUL units.
	static std::u32string convertWCharToU32String(const wchar_t *text);
	static std::u32string convertWCharToU32String(std::wstring_view text);

	// The page side for a pixel size before the driver's limit.
	static u32 pageSideForSize(u32 size);
	// The largest shadow offset kept; larger ones are clamped to it.
	static constexpr u32 k_max_shadow_offset = 1024;

private:
	void loadGlyph(u32 glyph_index) const;
	GlyphAtlasPage *pageForNextGlyph(int pixel_mode) const;
	GlyphAtlasPage *createPage(int pixel_mode) const;
	video::IImage *createGlyphImage(const FT_Bitmap &bitmap) const;
	s32 characterWidth(char32_t c) const;
	void dropPages();

	bool m_monochrome = false;
	bool m_use_hinting = true;
	bool m_use_autohinting = true;
	u32 m_size = 0;
	mutable u32 m_batch_load_size = 1;
	video::IVideoDriver *m_driver = nullptr;
	FontFace *m_face = nullptr;
	FT_Face m_ft_face = nullptr;
	FT_Size_Metrics m_metrics{};
	s32 m_load_flags = 0;
	mutable std::vector<GlyphAtlasPage *> m_pages;
	mutable std::vector<GlyphRecord> m_glyphs;
	s32 m_kerning_width = 0;
	s32 m_kerning_height = 0;
	std::u32string m_invisible = U" ";
	u32 m_shadow_offset = 0;
	u32 m_shadow_alpha = 0;
	gui::IGUIFont *m_fallback = nullptr;
};

} // namespace fonts
