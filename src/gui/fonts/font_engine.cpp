#include "gui/fonts/font_engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "gui/fonts/freetype_font.h"

FontEngine *g_fontengine = nullptr;

const char *const FontEngine::k_font_setting_names[20] = {"font_size", "font_bold", "font_italic",
		"font_size_divisible_by", "mono_font_size", "mono_font_size_divisible_by", "font_shadow",
		"font_shadow_alpha", "font_path", "font_path_bold", "font_path_italic", "font_path_bold_italic",
		"mono_font_path", "mono_font_path_bold", "mono_font_path_italic", "mono_font_path_bold_italic",
		"fallback_font_path", "dpi_change_notifier", "display_density_factor", "gui_scaling"};

namespace
{
const std::set<std::string, std::less<>> k_media_font_names = {"regular", "bold", "italic", "bold_italic", "mono",
		"mono_bold", "mono_italic", "mono_bold_italic"};

// atoi of the setting text clamped to 0..65535, without atoi's undefined
// overflow: "-5" is 0, "1e99" is 1, "99999999999" is 65535.
u32 fontSettingU16(const std::string &name)
{
	const std::string text = g_settings->get(name);
	errno = 0;
	const long long v = std::strtoll(text.c_str(), nullptr, 10);
	return static_cast<u32>(std::clamp<long long>(v, 0, 65535));
}

// As above, but 0 when no layer has the setting.
u32 fontSettingU16OrZero(const std::string &name)
{
	if (!g_settings->exists(name))
		return 0;
	return fontSettingU16(name);
}

void dropFace(fonts::FontFace *face)
{
	if (face)
		face->drop();
}
} // namespace

FontEngine::FontEngine(gui::IGUIEnvironment *env, std::function<float()> display_density) :
		m_env(env), m_display_density(std::move(display_density))
{
	readSettings();
	for (const char *name : k_font_setting_names)
		g_settings->registerChangedCallback(name, fontSettingChanged, this);
	// The game's media loader hands server fonts to the first engine.
	if (!g_media_font_receiver)
		g_media_font_receiver = this;
}

FontEngine::~FontEngine()
{
	if (g_media_font_receiver == this)
		g_media_font_receiver = nullptr;
	g_settings->deregisterAllChangedCallbacks(this);
	clearCache();
	for (auto &[path, face] : m_faces)
		dropFace(face);
	m_faces.clear();
	for (auto &[name, face] : m_media_faces)
		dropFace(face);
	m_media_faces.clear();
}

void FontEngine::fontSettingChanged(const std::string &, void *userdata)
{
	static_cast<FontEngine *>(userdata)->m_needs_reload = true;
}

void FontEngine::handleReload()
{
	if (!m_needs_reload.exchange(false))
		return;
	readSettings();
}

void FontEngine::readSettings()
{
	std::lock_guard<std::recursive_mutex> lock(m_font_mutex);
	m_default_size[FM_Standard] = std::clamp<u32>(fontSettingU16("font_size"), 5, 72);
	m_default_size[FM_Fallback] = m_default_size[FM_Standard];
	m_default_size[FM_Mono] = std::clamp<u32>(fontSettingU16("mono_font_size"), 5, 72);
	m_default_bold = is_yes(g_settings->get("font_bold"));
	m_default_italic = is_yes(g_settings->get("font_italic"));
	clearCache();
	refreshSkinFont();
}

void FontEngine::refreshSkinFont()
{
	gui::IGUIFont *font = getFont(FontSpec(FONT_SIZE_UNSPECIFIED, FM_Unspecified, m_default_bold, m_default_italic));
	if (m_env && m_env->getSkin())
		m_env->getSkin()->setFont(font, gui::EGDF_DEFAULT);
}

void FontEngine::clearCache()
{
	std::lock_guard<std::recursive_mutex> lock(m_font_mutex);
	for (auto &cache : m_font_cache) {
		for (auto &[size, font] : cache)
			if (font)
				font->drop();
		cache.clear();
	}
}

void FontEngine::clearMediaFonts()
{
	{
		std::lock_guard<std::recursive_mutex> lock(m_font_mutex);
		for (auto &[name, face] : m_media_faces)
			dropFace(face);
		m_media_faces.clear();
		clearCache();
	}
	refreshSkinFont();
}

void FontEngine::setMediaFont(const std::string &name, std::string_view data)
{
	if (k_media_font_names.find(name) == k_media_font_names.end()) {
		warningstream << "Ignoring unrecognized media font: " << name << std::endl;
		return;
	}
	static const char k_ttf_magic[5] = {0, 1, 0, 0, 0};
	const bool is_woff = data.size() >= 5 && data.substr(0, 4) == "wOFF";
	const bool is_ttf = data.size() >= 5 && std::memcmp(data.data(), k_ttf_magic, 5) == 0;
	if (!is_woff && !is_ttf) {
		warningstream << "Rejecting media font with unrecognized magic" << std::endl;
		return;
	}
	{
		std::lock_guard<std::recursive_mutex> lock(m_font_mutex);
		if (m_media_faces.count(name))
			return; // the first font under a name stays
		m_media_faces.emplace(name, fonts::FontFace::createFace(std::string(data)));
		clearCache();
	}
	refreshSkinFont();
}

u32 FontEngine::getFontSize(FontMode mode) const
{
	if (mode == FM_Unspecified)
		mode = FM_Standard;
	if (mode >= FM_MaxMode)
		return FONT_SIZE_UNSPECIFIED;
	return m_default_size[mode];
}

float FontEngine::displayDensity() const
{
	float density = 1.0f;
	if (m_display_density)
		density = m_display_density();
	else if (g_settings->exists("display_density_factor"))
		density = static_cast<float>(std::atof(g_settings->get("display_density_factor").c_str()));
	if (!std::isfinite(density) || density <= 0.0f)
		density = 1.0f;
	return density;
}

u32 FontEngine::pixelSizeFor(u32 size, FontMode mode) const
{
	float scaling = static_cast<float>(std::atof(g_settings->get("gui_scaling").c_str()));
	float px = displayDensity() * static_cast<float>(size) * scaling;
	// NaN (a scaling of "nan") gives the smallest size rather than an
	// undefined conversion.
	px = std::isnan(px) ? 1.0f : std::clamp(px, 1.0f, 500.0f);
	u32 pixels = static_cast<u32>(px);

	const std::string prefix = mode == FM_Mono ? "mono_" : "";
	const u32 divisor = fontSettingU16(prefix + "font_size_divisible_by");
	if (divisor >= 2) {
		const float rounded = std::roundf(static_cast<float>(pixels) / static_cast<float>(divisor)) *
				static_cast<float>(divisor);
		pixels = std::max(divisor, static_cast<u32>(rounded));
	}
	return std::max<u32>(pixels, 1);
}

fonts::FontFace *FontEngine::faceForPath(const std::string &path)
{
	auto it = m_faces.find(path);
	if (it != m_faces.end())
		return it->second;
	// Folders and devices are no font files; FreeType must not be left
	// reading /dev/zero.
	std::error_code ec;
	if (path.empty() || !std::filesystem::is_regular_file(path, ec))
		return nullptr;
	fonts::FontFace *face = fonts::FontFace::loadFace(path);
	if (face)
		m_faces.emplace(path, face);
	return face;
}

gui::IGUIFont *FontEngine::getFont(FontSpec spec, bool may_fail)
{
	if (spec.mode == FM_Fallback) {
		spec.bold = false;
		spec.italic = false;
	} else if (spec.mode == FM_Unspecified || spec.mode >= FM_MaxMode) {
		spec.mode = FM_Standard;
	}
	if (spec.size == FONT_SIZE_UNSPECIFIED)
		spec.size = m_default_size[spec.mode];

	std::lock_guard<std::recursive_mutex> lock(m_font_mutex);
	auto &cache = m_font_cache[spec.getHash()];
	auto hit = cache.find(spec.size);
	if (hit != cache.end())
		return hit->second;

	gui::IGUIFont *font = initFont(spec);
	if (!font && !may_fail)
		throw BaseException(strgettext("Failed to find a valid font"));
	cache[spec.size] = font;
	return font;
}

gui::IGUIFont *FontEngine::initFont(const FontSpec &spec)
{
	const std::string prefix = spec.mode == FM_Mono ? "mono_" : "";
	std::string suffix;
	if (spec.bold)
		suffix += "_bold";
	if (spec.italic)
		suffix += "_italic";

	const u32 px = pixelSizeFor(spec.size, spec.mode);
	const u32 shadow_offset = fontSettingU16OrZero("font_shadow");
	const u32 shadow_alpha = fontSettingU16OrZero("font_shadow_alpha");

	auto make_font = [&](fonts::FontFace *face, bool preload) -> fonts::FreeTypeFont * {
		auto *font = new fonts::FreeTypeFont(m_env);
		if (!font->load(face, px, true, preload)) {
			font->drop();
			return nullptr;
		}
		font->setShadowOffset(shadow_offset);
		font->setShadowAlpha(shadow_alpha);
		return font;
	};
	auto attach_fallback = [&](fonts::FreeTypeFont *font, bool allow_server_media) {
		gui::IGUIFont *fallback =
				getFont(FontSpec(spec.size, FM_Fallback, spec.bold, spec.italic, allow_server_media), true);
		font->setFallback(fallback);
	};

	if (spec.allow_server_media && spec.mode != FM_Fallback) {
		std::string media_name;
		if (spec.mode == FM_Mono)
			media_name = "mono" + suffix;
		else
			media_name = suffix.empty() ? "regular" : suffix.substr(1);
		auto it = m_media_faces.find(media_name);
		if (it != m_media_faces.end()) {
			if (fonts::FreeTypeFont *font = it->second ? make_font(it->second, true) : nullptr) {
				attach_fallback(font, true);
				return font;
			}
			errorstream << "FontEngine: Cannot load media font '" << media_name
					<< "'. Falling back to client settings." << std::endl;
		}
	}

	const std::string setting = spec.mode == FM_Fallback ? "fallback_font_path" : prefix + "font_path" + suffix;
	std::vector<std::string> candidates;
	std::string value;
	if (g_settings->getNoEx(setting, value))
		candidates.push_back(value);
	if (Settings *defaults = Settings::getLayer(SL_BUILTIN); defaults && defaults->getNoEx(setting, value))
		candidates.push_back(value);

	for (const std::string &path : candidates) {
		infostream << "Creating new font: " << path << " " << px << "pt" << std::endl;
		fonts::FontFace *face = faceForPath(path);
		if (!face) {
			errorstream << "FontEngine: Cannot load '" << path << "'. Trying to fall back to another path."
					<< std::endl;
			continue;
		}
		fonts::FreeTypeFont *font = make_font(face, spec.mode != FM_Fallback);
		if (font && spec.mode != FM_Fallback)
			attach_fallback(font, spec.allow_server_media);
		return font;
	}
	return nullptr;
}

u32 FontEngine::getTextHeight(const FontSpec &spec)
{
	gui::IGUIFont *font = getFont(spec);
	return font->getDimension(L"Some unimportant example String").Height;
}

u32 FontEngine::getTextWidth(const std::wstring &text, const FontSpec &spec)
{
	gui::IGUIFont *font = getFont(spec);
	return font->getDimension(text.c_str()).Width;
}

s32 FontEngine::getLineHeight(const FontSpec &spec)
{
	gui::IGUIFont *font = getFont(spec);
	return static_cast<s32>(font->getDimension(L"Some unimportant example String").Height) +
			font->getKerning(L'S', L'\0').Y;
}
