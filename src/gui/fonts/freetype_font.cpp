#include "gui/fonts/freetype_font.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/system/debug.h"
#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"

namespace fonts
{

namespace
{
FT_Library g_freetype_library = nullptr;
s64 g_live_font_faces = 0;

// The smallest power of two strictly greater than v (v is a glyph bitmap
// side, already known to be far below 2^31).
u32 powerOfTwoAbove(u32 v)
{
	u32 p = 1;
	while (p <= v)
		p <<= 1;
	return p;
}

bool isHighSurrogate(u32 u)
{
	return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(u32 u)
{
	return u >= 0xDC00 && u <= 0xDFFF;
}

// Shadow alpha scaled by the text colour's alpha, rounded, in 0..255.
u32 shadowAlphaFor(u32 color_alpha, u32 shadow_alpha)
{
	float a = std::floor(static_cast<float>(color_alpha) * static_cast<float>(shadow_alpha) / 255.0f + 0.5f);
	a = std::clamp(a, 0.0f, 255.0f);
	return static_cast<u32>(a);
}
} // namespace

// ---------------------------------------------------------------- faces

FT_Library FontFace::getFreeTypeLibrary()
{
	if (g_freetype_library)
		return g_freetype_library;
	FT_Library library = nullptr;
	if (FT_Init_FreeType(&library) != 0)
		FATAL_ERROR("initializing freetype failed");
	g_freetype_library = library;
	return library;
}

s64 FontFace::liveFaceCount()
{
	return g_live_font_faces;
}

bool FontFace::libraryRunning()
{
	return g_freetype_library != nullptr;
}

FontFace *FontFace::finishOpening(FontFace *face, FT_Error error)
{
	if (error != 0 || !face->m_face) {
		face->drop();
		return nullptr;
	}
	return face;
}

FontFace *FontFace::createFace(std::string &&bytes)
{
	FontFace *face = new FontFace();
	face->m_bytes = std::move(bytes);
	++g_live_font_faces;
	FT_Library library = getFreeTypeLibrary();
	// FreeType takes a signed size; bigger inputs are no font anyway.
	if (face->m_bytes.empty() || face->m_bytes.size() > static_cast<size_t>(LONG_MAX))
		return finishOpening(face, FT_Err_Invalid_Argument);
	FT_Error error = FT_New_Memory_Face(library,
			reinterpret_cast<const FT_Byte *>(face->m_bytes.data()),
			static_cast<FT_Long>(face->m_bytes.size()), 0, &face->m_face);
	return finishOpening(face, error);
}

FontFace *FontFace::loadFace(const std::string &path)
{
	FontFace *face = new FontFace();
	++g_live_font_faces;
	FT_Library library = getFreeTypeLibrary();
	FT_Error error = FT_New_Face(library, path.c_str(), 0, &face->m_face);
	return finishOpening(face, error);
}

FontFace::~FontFace()
{
	if (m_face)
		FT_Done_Face(m_face);
	m_face = nullptr;
	if (--g_live_font_faces == 0 && g_freetype_library) {
		FT_Done_FreeType(g_freetype_library);
		g_freetype_library = nullptr;
	}
}

// ---------------------------------------------------------------- pages

GlyphAtlasPage::GlyphAtlasPage(video::IVideoDriver *driver_, std::string name_) :
		driver(driver_), name(std::move(name_))
{
}

GlyphAtlasPage::~GlyphAtlasPage()
{
	for (PendingGlyphImage &p : pending)
		if (p.image)
			p.image->drop();
	pending.clear();
	if (texture && driver)
		driver->removeTexture(texture);
	texture = nullptr;
}

void GlyphAtlasPage::clearBatch()
{
	render_positions.clear();
	render_source_rects.clear();
	render_colors.clear();
}

void GlyphAtlasPage::uploadPending()
{
	if (pending.empty() || !texture || !driver)
		return;
	void *pixels = texture->lock(video::ETLM_READ_WRITE, 0, 0, video::ETLF_FLIP_Y_UP_RTT);
	if (!pixels)
		return;
	video::IImage *target = driver->createImageFromData(texture->getColorFormat(),
			texture->getSize(), pixels, true, false);
	if (target) {
		for (const PendingGlyphImage &p : pending)
			p.image->copyTo(target, p.glyph->source_rect.UpperLeftCorner);
		target->drop();
	}
	texture->unlock();
	for (PendingGlyphImage &p : pending)
		p.image->drop();
	pending.clear();
}

// ---------------------------------------------------------------- font

FreeTypeFont::FreeTypeFont(gui::IGUIEnvironment *env) :
		FreeTypeFont(env ? env->getVideoDriver() : nullptr)
{
}

FreeTypeFont::FreeTypeFont(video::IVideoDriver *driver) : m_driver(driver)
{
	if (m_driver)
		m_driver->grab();
}

FreeTypeFont::~FreeTypeFont()
{
	dropPages();
	m_glyphs.clear();
	if (m_fallback)
		m_fallback->drop();
	if (m_face)
		m_face->drop();
	if (m_driver)
		m_driver->drop();
}

void FreeTypeFont::dropPages()
{
	for (GlyphAtlasPage *page : m_pages)
		delete page;
	m_pages.clear();
}

FreeTypeFont *FreeTypeFont::createTTFont(gui::IGUIEnvironment *env, FontFace *face, u32 size,
		bool antialias, bool preload, u32 shadow_offset, u32 shadow_alpha)
{
	return createTTFont(env ? env->getVideoDriver() : nullptr, face, size, antialias, preload,
			shadow_offset, shadow_alpha);
}

FreeTypeFont *FreeTypeFont::createTTFont(video::IVideoDriver *driver, FontFace *face, u32 size,
		bool antialias, bool preload, u32 shadow_offset, u32 shadow_alpha)
{
	FreeTypeFont *font = new FreeTypeFont(driver);
	if (!font->load(face, size, antialias, preload)) {
		font->drop();
		return nullptr;
	}
	font->setShadowOffset(shadow_offset);
	font->setShadowAlpha(shadow_alpha);
	return font;
}

u32 FreeTypeFont::pageSideForSize(u32 size)
{
	if (size < 20)
		return 256;
	if (size < 39)
		return 512;
	if (size < 77)
		return 1024;
	if (size < 153)
		return 2048;
	return 4096;
}

bool FreeTypeFont::load(FontFace *face, u32 size, bool antialias, bool preload)
{
	if (!face || !face->handle() || size == 0 || !m_driver)
		return false;

	// A page must hold at least one cell: a size above the largest page the
	// driver gives would leave no cell per row.
	const u32 max_side = m_driver->getLimits().MaxTextureSize;
	const u32 side = std::min(pageSideForSize(size), max_side);
	if (side == 0) {
		errorstream << "FreeTypeFont: the video driver allows no texture to hold glyphs" << std::endl;
		return false;
	}
	if (size > side) {
		warningstream << "FreeTypeFont: font size " << size << " clamped to " << side
				<< ", the largest glyph page the video driver allows" << std::endl;
		size = side;
	}

	FT_Face handle = face->handle();
	if (FT_Set_Pixel_Sizes(handle, size, 0) != 0) {
		errorstream << "FreeTypeFont: the face cannot be set to " << size << " pixels" << std::endl;
		return false;
	}

	dropPages();
	m_size = size;
	m_monochrome = !antialias;
	m_load_flags = FT_LOAD_RENDER;
	if (!m_use_hinting)
		m_load_flags |= FT_LOAD_NO_HINTING;
	if (!m_use_autohinting)
		m_load_flags |= FT_LOAD_NO_AUTOHINT;
	if (m_monochrome)
		m_load_flags |= FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO;

	face->grab();
	if (m_face)
		m_face->drop();
	m_face = face;
	m_ft_face = handle;
	m_metrics = handle->size->metrics;

	verbosestream << handle->num_glyphs << " glyphs, ascender=" << m_metrics.ascender
			<< " height=" << m_metrics.height << std::endl;

	m_glyphs.assign(handle->num_glyphs > 0 ? static_cast<size_t>(handle->num_glyphs) : 0, GlyphRecord());

	if (preload) {
		const u32 saved = m_batch_load_size;
		m_batch_load_size = 127;
		getGlyphIndexByChar(U' ');
		m_batch_load_size = saved;
	}
	return true;
}

const GlyphRecord *FreeTypeFont::getGlyph(u32 n) const
{
	if (n == 0 || n > m_glyphs.size())
		return nullptr;
	return &m_glyphs[n - 1];
}

u32 FreeTypeFont::getGlyphIndexByChar(char32_t c) const
{
	if (!m_ft_face)
		return 0;
	const u32 n = FT_Get_Char_Index(m_ft_face, c);
	if (n == 0 || n > m_glyphs.size())
		return 0;
	if (m_glyphs[n - 1].isLoaded())
		return n;

	const u32 batch = m_batch_load_size;
	const u32 half = batch / 2;
	const u32 first = static_cast<u32>(c) >= half ? static_cast<u32>(c) - half : 0;
	for (u32 j = first; j < first + batch; ++j) {
		const u32 k = FT_Get_Char_Index(m_ft_face, j);
		if (k == 0 || k > m_glyphs.size() || m_glyphs[k - 1].isLoaded())
			continue;
		loadGlyph(k);
	}
	return n;
}

void FreeTypeFont::loadGlyph(u32 glyph_index) const
{
	// The face may serve other sizes too: set ours before every load.
	FT_Set_Pixel_Sizes(m_ft_face, 0, m_size);
	const FT_Error error = FT_Load_Glyph(m_ft_face, glyph_index, m_load_flags);
	if (error != 0) {
		warningstream << "FreeTypeFont: failed to load glyph " << glyph_index
				<< " with error: " << error << std::endl;
		return;
	}
	const FT_GlyphSlot slot = m_ft_face->glyph;
	const FT_Bitmap &bitmap = slot->bitmap;
	// Sizes from a hostile file: such a glyph is refused, the font goes on.
	if (bitmap.width > static_cast<unsigned>(INT_MAX) || bitmap.rows > static_cast<unsigned>(INT_MAX) ||
			bitmap.width > 0x10000 || bitmap.rows > 0x10000) {
		warningstream << "FreeTypeFont: refusing glyph " << glyph_index << " of insane size "
				<< bitmap.width << "x" << bitmap.rows << std::endl;
		return;
	}

	GlyphAtlasPage *page = pageForNextGlyph(bitmap.pixel_mode);
	if (!page)
		return;

	GlyphRecord &glyph = m_glyphs[glyph_index - 1];
	glyph.advance = slot->advance;
	glyph.offset = core::vector2d<s32>(slot->bitmap_left, slot->bitmap_top);
	glyph.page = static_cast<u32>(m_pages.size() - 1);
	const u32 cells_per_row = page->texture->getSize().Width / m_size;
	const s32 x = static_cast<s32>((page->used_slots % cells_per_row) * m_size);
	const s32 y = static_cast<s32>((page->used_slots / cells_per_row) * m_size);
	glyph.source_rect = core::rect<s32>(x, y, x + static_cast<s32>(bitmap.width), y + static_cast<s32>(bitmap.rows));
	--page->available_slots;
	++page->used_slots;

	if (video::IImage *image = createGlyphImage(bitmap))
		page->pending.push_back({&glyph, image});
}

GlyphAtlasPage *FreeTypeFont::pageForNextGlyph(int pixel_mode) const
{
	if (!m_pages.empty() && m_pages.back()->available_slots != 0)
		return m_pages.back();
	return createPage(pixel_mode);
}

GlyphAtlasPage *FreeTypeFont::createPage(int pixel_mode) const
{
	std::string name = "glyph_";
	if (m_ft_face->family_name)
		name += m_ft_face->family_name;
	name += ".";
	if (m_ft_face->style_name)
		name += m_ft_face->style_name;
	name += "." + std::to_string(m_size) + "_" + std::to_string(m_pages.size());

	const u32 side = std::min(pageSideForSize(m_size), m_driver->getLimits().MaxTextureSize);
	auto *page = new GlyphAtlasPage(m_driver, name);
	const bool had_mipmaps = m_driver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS);
	const bool had_memory_copy = m_driver->getTextureCreationFlag(video::ETCF_ALLOW_MEMORY_COPY);
	m_driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
	m_driver->setTextureCreationFlag(video::ETCF_ALLOW_MEMORY_COPY, true);
	page->texture = m_driver->addTexture(core::dimension2d<u32>(side, side), name.c_str(),
			pixel_mode == FT_PIXEL_MODE_MONO ? video::ECF_A1R5G5B5 : video::ECF_A8R8G8B8);
	m_driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, had_mipmaps);
	m_driver->setTextureCreationFlag(video::ETCF_ALLOW_MEMORY_COPY, had_memory_copy);
	if (!page->texture) {
		errorstream << "FreeTypeFont: failed to create glyph page texture (" << side << "x" << side
				<< ")" << std::endl;
		delete page;
		return nullptr;
	}
	const u32 per_row = side / m_size;
	page->available_slots = per_row * per_row;
	page->used_slots = 0;
	m_pages.push_back(page);
	return page;
}

video::IImage *FreeTypeFont::createGlyphImage(const FT_Bitmap &bitmap) const
{
	const u32 width = bitmap.width;
	const u32 rows = bitmap.rows;
	if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
		core::dimension2d<u32> dim;
		if (m_driver->queryFeature(video::EVDF_TEXTURE_NPOT))
			dim = core::dimension2d<u32>(width + 1, rows + 1);
		else
			dim = core::dimension2d<u32>(powerOfTwoAbove(width), powerOfTwoAbove(rows));
		if (!m_driver->queryFeature(video::EVDF_TEXTURE_NSQUARE))
			dim.Width = dim.Height = std::max(dim.Width, dim.Height);
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8, dim);
		if (!image)
			return nullptr;
		image->fill(video::SColor(0x00FFFFFF));
		auto *out = static_cast<u8 *>(image->getData());
		const u32 pitch = image->getPitch();
		const float grays = bitmap.num_grays > 0 ? static_cast<float>(bitmap.num_grays) : 256.0f;
		for (u32 r = 0; r < rows; ++r) {
			const u8 *in = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
			auto *row = reinterpret_cast<u32 *>(out + static_cast<size_t>(r) * pitch);
			for (u32 x = 0; x < width; ++x) {
				const u32 alpha = static_cast<u32>(static_cast<float>(in[x]) / grays * 255.0f);
				row[x] |= alpha << 24;
			}
		}
		return image;
	}
	if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
		const u32 side = std::max(powerOfTwoAbove(width), powerOfTwoAbove(rows));
		video::IImage *image = m_driver->createImage(video::ECF_A1R5G5B5, core::dimension2d<u32>(side, side));
		if (!image)
			return nullptr;
		image->fill(video::SColor(0x00FFFFFF));
		auto *out = static_cast<u8 *>(image->getData());
		const u32 pitch = image->getPitch();
		for (u32 r = 0; r < rows; ++r) {
			const u8 *in = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
			auto *row = reinterpret_cast<u16 *>(out + static_cast<size_t>(r) * pitch);
			for (u32 x = 0; x < width; ++x)
				if (in[x / 8] & (0x80 >> (x % 8)))
					row[x] = 0xFFFF;
		}
		return image;
	}
	errorstream << "FreeTypeFont: unknown pixel mode " << static_cast<int>(bitmap.pixel_mode) << std::endl;
	return nullptr;
}

u32 FreeTypeFont::getLineHeight() const
{
	return static_cast<u32>(m_metrics.height / 64 + 1);
}

s32 FreeTypeFont::characterWidth(char32_t c) const
{
	const u32 n = getGlyphIndexByChar(c);
	if (n > 0)
		return static_cast<s32>(m_glyphs[n - 1].advance.x / 64);
	if (m_fallback) {
		// wchar_t holds every code point here, so the fallback sees the
		// character whole.
		const wchar_t one[2] = {static_cast<wchar_t>(c), 0};
		return static_cast<s32>(m_fallback->getDimension(one).Width);
	}
	if (c >= 0x2000)
		return static_cast<s32>(m_metrics.ascender / 64);
	return static_cast<s32>(m_metrics.ascender / 128);
}

core::vector2d<s32> FreeTypeFont::getKerning(wchar_t thisLetter, wchar_t previousLetter) const
{
	return getKerning(static_cast<char32_t>(static_cast<u32>(thisLetter)),
			static_cast<char32_t>(static_cast<u32>(previousLetter)));
}

core::vector2d<s32> FreeTypeFont::getKerning(char32_t thisLetter, char32_t previousLetter) const
{
	if (previousLetter == 0 || thisLetter == 0 || !m_ft_face)
		return core::vector2d<s32>(0, 0);
	core::vector2d<s32> result(m_kerning_width, m_kerning_height);
	const u32 n = getGlyphIndexByChar(thisLetter);
	if (n == 0) {
		if (m_fallback)
			return m_fallback->getKerning(static_cast<wchar_t>(thisLetter), static_cast<wchar_t>(previousLetter));
		return result;
	}
	if (!FT_HAS_KERNING(m_ft_face))
		return result;
	FT_Set_Pixel_Sizes(m_ft_face, 0, m_size);
	FT_Vector v{0, 0};
	FT_Get_Kerning(m_ft_face, FT_Get_Char_Index(m_ft_face, previousLetter), n, FT_KERNING_DEFAULT, &v);
	if (FT_IS_SCALABLE(m_ft_face)) {
		result.X += static_cast<s32>(v.x / 64);
		result.Y += static_cast<s32>(v.y / 64);
	} else {
		result.X += static_cast<s32>(v.x);
		result.Y += static_cast<s32>(v.y);
	}
	return result;
}

void FreeTypeFont::setInvisibleCharacters(const wchar_t *s)
{
	m_invisible = convertWCharToU32String(s ? s : L"");
}

bool FreeTypeFont::setFallback(gui::IGUIFont *font)
{
	// A loop of fallbacks would recurse without end on the first missing
	// glyph.
	for (gui::IGUIFont *f = font; f; ) {
		if (f == this) {
			errorstream << "FreeTypeFont: refusing a fallback font that leads back to the font itself"
					<< std::endl;
			return false;
		}
		auto *tt = dynamic_cast<FreeTypeFont *>(f);
		f = tt ? tt->m_fallback : nullptr;
	}
	if (font)
		font->grab();
	if (m_fallback)
		m_fallback->drop();
	m_fallback = font;
	return true;
}

void FreeTypeFont::setShadowOffset(u32 offset)
{
	m_shadow_offset = std::min(offset, k_max_shadow_offset);
}

std::u32string FreeTypeFont::convertWCharToU32String(const wchar_t *text)
{
	if (!text)
		return std::u32string();
	return convertWCharToU32String(std::wstring_view(text));
}

std::u32string FreeTypeFont::convertWCharToU32String(std::wstring_view text)
{
	std::u32string out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size(); ++i) {
		const u32 unit = static_cast<u32>(text[i]);
		if (isHighSurrogate(unit)) {
			if (i + 1 >= text.size())
				break;
			const u32 next = static_cast<u32>(text[i + 1]);
			if (isLowSurrogate(next)) {
				out.push_back(static_cast<char32_t>((((unit - 0xD800) << 10) | (next - 0xDC00)) + 0x10000));
				++i;
			}
			// Without its low half the high half is dropped and the next
			// unit is taken on its own.
			continue;
		}
		out.push_back(static_cast<char32_t>(unit));
	}
	return out;
}

core::dimension2d<u32> FreeTypeFont::getDimension(const wchar_t *text) const
{
	return getDimension(convertWCharToU32String(text));
}

core::dimension2d<u32> FreeTypeFont::getDimension(const std::u32string &text) const
{
	const u32 line_height = getLineHeight();
	if (text.empty())
		return core::dimension2d<u32>(0, line_height);
	s64 line = 0;
	s64 widest = 0;
	u32 height = line_height;
	char32_t previous = 0;
	for (size_t i = 0; i < text.size(); ++i) {
		const char32_t c = text[i];
		if (c == U'\n' || c == U'\r') {
			if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
				++i;
			widest = std::max(widest, line);
			height += line_height;
			line = 0;
			previous = 0;
			continue;
		}
		line += getKerning(c, previous).X + characterWidth(c);
		previous = c;
	}
	const s64 width = std::max(widest, line);
	return core::dimension2d<u32>(static_cast<u32>(std::clamp<s64>(width, 0, UINT32_MAX)), height);
}

s32 FreeTypeFont::getCharacterFromPos(const wchar_t *text, s32 pixel_x) const
{
	const std::u32string chars = convertWCharToU32String(text);
	s64 sum = 0;
	char32_t previous = 0;
	for (size_t i = 0; i < chars.size() && i <= static_cast<size_t>(INT32_MAX); ++i) {
		const char32_t c = chars[i];
		sum += characterWidth(c) + getKerning(c, previous).X;
		previous = c;
		if (sum >= pixel_x)
			return static_cast<s32>(i);
	}
	return -1;
}

void FreeTypeFont::draw(const core::string<wchar_t> &text, const core::rect<s32> &position,
		video::SColor color, bool hcenter, bool vcenter, const core::rect<s32> *clip)
{
	draw(EnrichedString(std::wstring_view(text.c_str(), text.size()), color), position, hcenter,
			vcenter, clip);
}

void FreeTypeFont::draw(const EnrichedString &text, const core::rect<s32> &position, bool hcenter,
		bool vcenter, const core::rect<s32> *clip)
{
	if (!m_driver || !m_ft_face)
		return;
	for (GlyphAtlasPage *page : m_pages)
		page->clearBatch();

	const std::u32string chars = convertWCharToU32String(std::wstring_view(text.getString()));
	const std::vector<video::SColor> &colors = text.getColors();
	const s32 line_height = static_cast<s32>(getLineHeight());
	const s32 ascender_px = static_cast<s32>(m_metrics.ascender / 64);

	// Pen arithmetic in 64 bits: a million characters on one line must not
	// wrap around.
	const s64 left = position.UpperLeftCorner.X;
	s64 pen_x = left;
	s64 pen_y = position.UpperLeftCorner.Y;
	s64 line_start = left;
	if (hcenter || vcenter) {
		const core::dimension2d<u32> d = getDimension(chars);
		if (hcenter) {
			line_start = left + (static_cast<s64>(position.LowerRightCorner.X) - (left + d.Width)) / 2;
			pen_x = line_start;
		}
		if (vcenter)
			pen_y = position.UpperLeftCorner.Y +
					(static_cast<s64>(position.LowerRightCorner.Y) -
							(position.UpperLeftCorner.Y + static_cast<s64>(d.Height))) / 2;
	}

	auto to_s32 = [](s64 v) { return static_cast<s32>(std::clamp<s64>(v, INT32_MIN, INT32_MAX)); };

	char32_t previous = 0;
	for (size_t i = 0; i < chars.size(); ++i) {
		const char32_t c = chars[i];
		if (c == U'\n' || c == U'\r') {
			if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n')
				++i;
			pen_y += line_height;
			pen_x = line_start;
			previous = 0;
			continue;
		}
		const s32 w = characterWidth(c);
		bool visible = m_invisible.find(c) == std::u32string::npos;
		if (visible && clip) {
			visible = pen_y < clip->LowerRightCorner.Y && clip->UpperLeftCorner.Y < pen_y + line_height &&
					pen_x < clip->LowerRightCorner.X && clip->UpperLeftCorner.X < pen_x + w;
		}
		if (visible) {
			const video::SColor color = i < colors.size() ? colors[i] : video::SColor(0xFFFFFFFF);
			const u32 n = getGlyphIndexByChar(c);
			if (n > 0) {
				const core::vector2d<s32> k = getKerning(c, previous);
				pen_x += k.X;
				pen_y += k.Y;
				const GlyphRecord &glyph = m_glyphs[n - 1];
				if (glyph.page < m_pages.size()) {
					GlyphAtlasPage *page = m_pages[glyph.page];
					page->render_positions.push_back(core::vector2d<s32>(to_s32(pen_x + glyph.offset.X),
							to_s32(pen_y + ascender_px - glyph.offset.Y)));
					page->render_source_rects.push_back(glyph.source_rect);
					page->render_colors.push_back(color);
				}
			} else if (m_fallback) {
				const core::vector2d<s32> k = m_fallback->getKerning(static_cast<wchar_t>(c),
						static_cast<wchar_t>(previous));
				pen_x += k.X;
				pen_y += k.Y;
				const wchar_t one[2] = {static_cast<wchar_t>(c), 0};
				m_fallback->draw(core::string<wchar_t>(one),
						core::rect<s32>(to_s32(pen_x - 1), to_s32(pen_y - 1), position.LowerRightCorner.X,
								position.LowerRightCorner.Y),
						color, false, false, clip);
			}
		}
		pen_x += w;
		previous = c;
	}

	for (GlyphAtlasPage *page : m_pages)
		page->uploadPending();

	core::array<core::vector2d<s32>> run_positions;
	core::array<core::rect<s32>> run_rects;
	const s32 shadow = static_cast<s32>(m_shadow_offset);
	for (GlyphAtlasPage *page : m_pages) {
		const u32 count = page->render_positions.size();
		u32 start = 0;
		while (start < count) {
			const video::SColor color = page->render_colors[start];
			u32 end = start + 1;
			while (end < count && page->render_colors[end] == color)
				++end;
			run_rects.clear();
			for (u32 j = start; j < end; ++j)
				run_rects.push_back(page->render_source_rects[j]);
			if (shadow != 0) {
				run_positions.clear();
				for (u32 j = start; j < end; ++j) {
					const core::vector2d<s32> &p = page->render_positions[j];
					run_positions.push_back(core::vector2d<s32>(to_s32(static_cast<s64>(p.X) + shadow),
							to_s32(static_cast<s64>(p.Y) + shadow)));
				}
				video::SColor shadow_color(shadowAlphaFor(color.getAlpha(), m_shadow_alpha), 0, 0, 0);
				m_driver->draw2DImageBatch(page->texture, run_positions, run_rects, clip, shadow_color, true);
			}
			run_positions.clear();
			for (u32 j = start; j < end; ++j)
				run_positions.push_back(page->render_positions[j]);
			m_driver->draw2DImageBatch(page->texture, run_positions, run_rects, clip, color, true);
			start = end;
		}
	}
}

} // namespace fonts
