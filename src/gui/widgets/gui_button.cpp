#include "gui/widgets/gui_button.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/system/porting.h"
#include "client/mesh/mesh_sources.h"
#include "client/textures/gui_scaling.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/static_text.h"

namespace
{

u32 buttonClockMs()
{
	return static_cast<u32>(porting::getTimeMs());
}

// Brightens or darkens red, green and blue; alpha stays.
video::SColor scaleButtonRgb(video::SColor c, f32 factor)
{
	auto scale = [factor](u32 v) { return std::min<u32>(255, static_cast<u32>(v * factor)); };
	return video::SColor(c.getAlpha(), scale(c.getRed()), scale(c.getGreen()), scale(c.getBlue()));
}

video::SColor mixButtonColors(video::SColor skin, video::SColor bg)
{
	auto mix = [](u32 a, u32 b) {
		return static_cast<u32>(std::floor(a * 0.65f + b * 0.35f + 0.5f));
	};
	return video::SColor(mix(skin.getAlpha(), bg.getAlpha()), mix(skin.getRed(), bg.getRed()),
			mix(skin.getGreen(), bg.getGreen()), mix(skin.getBlue(), bg.getBlue()));
}

// Style numbers come from servers. Insets, offsets and the content
// rectangle are held within a million pixels, far beyond any screen and
// far enough from the ends of s32 that the element tree's own sums with
// them cannot overflow.
constexpr s64 k_button_coordinate_limit = 1 << 20;

s32 clampedButtonSum(s64 v)
{
	return static_cast<s32>(std::clamp<s64>(v, -k_button_coordinate_limit, k_button_coordinate_limit));
}

core::rect<s32> clampedButtonRect(const core::rect<s32> &r)
{
	return core::rect<s32>(clampedButtonSum(r.UpperLeftCorner.X), clampedButtonSum(r.UpperLeftCorner.Y),
			clampedButtonSum(r.LowerRightCorner.X), clampedButtonSum(r.LowerRightCorner.Y));
}

} // namespace

GUIButton::GUIButton(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id, core::rect<s32> rectangle,
		ISimpleTextureSource *tsrc, bool noclip) :
		gui::IGUIButton(environment, parent, id, rectangle), m_tsrc(tsrc)
{
	setNotClipped(noclip);
	updateAbsolutePosition();
	setTabStop(true);
	setTabOrder(-1);

	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	for (size_t i = 0; i < 4; ++i)
		m_colors[i] = skin ? skin->getColor(static_cast<gui::EGUI_DEFAULT_COLOR>(i)) : video::SColor(0);

	widgets::StaticText *caption = widgets::StaticText::add(Environment, Text.c_str(),
			core::rect<s32>(0, 0, rectangle.getWidth(), rectangle.getHeight()), false, false, this, id);
	caption->setTextAlignment(gui::EGUIA_CENTER, gui::EGUIA_CENTER);
	m_static_text = caption;
}

GUIButton::~GUIButton()
{
	if (m_override_font)
		m_override_font->drop();
	if (m_sprite_bank)
		m_sprite_bank->drop();
	for (ButtonImage &image : m_images) {
		if (image.texture)
			image.texture->drop();
	}
}

GUIButton *GUIButton::addButton(gui::IGUIEnvironment *environment, const core::rect<s32> &rectangle,
		ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id, const wchar_t *text,
		const wchar_t *tooltiptext)
{
	GUIButton *button = new GUIButton(environment, parent ? parent : environment->getRootGUIElement(), id,
			rectangle, tsrc);
	if (text)
		button->setText(text);
	if (tooltiptext)
		button->setToolTipText(tooltiptext);
	button->drop();
	return button;
}

void GUIButton::setText(const wchar_t *text)
{
	m_static_text->setText(text);
	gui::IGUIButton::setText(text);
}

void GUIButton::setOverrideFont(gui::IGUIFont *font)
{
	if (m_override_font == font)
		return;
	if (m_override_font)
		m_override_font->drop();
	m_override_font = font;
	if (m_override_font)
		m_override_font->grab();
	m_static_text->setOverrideFont(font);
}

gui::IGUIFont *GUIButton::getActiveFont() const
{
	if (m_override_font)
		return m_override_font;
	gui::IGUISkin *skin = Environment->getSkin();
	return skin ? skin->getFont(gui::EGDF_BUTTON) : nullptr;
}

void GUIButton::setOverrideColor(video::SColor color)
{
	m_override_color = color;
	m_override_color_enabled = true;
	m_static_text->setOverrideColor(color);
}

void GUIButton::setImage(gui::EGUI_BUTTON_IMAGE_STATE state, video::ITexture *image, const core::rect<s32> &sourceRect)
{
	if (state < 0 || state >= gui::EGBIS_COUNT)
		return;
	if (image)
		image->grab();
	if (m_images[state].texture)
		m_images[state].texture->drop();
	m_images[state].texture = image;
	m_images[state].source_rect = sourceRect;
}

void GUIButton::setImage(video::ITexture *image)
{
	setImage(gui::EGBIS_IMAGE_UP, image);
}

void GUIButton::setImage(video::ITexture *image, const core::rect<s32> &pos)
{
	setImage(gui::EGBIS_IMAGE_UP, image, pos);
}

void GUIButton::setPressedImage(video::ITexture *image)
{
	setImage(gui::EGBIS_IMAGE_DOWN, image);
}

void GUIButton::setPressedImage(video::ITexture *image, const core::rect<s32> &pos)
{
	setImage(gui::EGBIS_IMAGE_DOWN, image, pos);
}

void GUIButton::setSpriteBank(gui::IGUISpriteBank *bank)
{
	if (bank)
		bank->grab();
	if (m_sprite_bank)
		m_sprite_bank->drop();
	m_sprite_bank = bank;
}

void GUIButton::setSprite(gui::EGUI_BUTTON_STATE state, s32 index, video::SColor color, bool loop)
{
	if (state < 0 || state >= gui::EGBS_COUNT)
		return;
	m_sprites[state] = {index, color, loop};
}

s32 GUIButton::getSpriteIndex(gui::EGUI_BUTTON_STATE state) const
{
	return state >= 0 && state < gui::EGBS_COUNT ? m_sprites[state].index : -1;
}

video::SColor GUIButton::getSpriteColor(gui::EGUI_BUTTON_STATE state) const
{
	return state >= 0 && state < gui::EGBS_COUNT ? m_sprites[state].color : video::SColor(0);
}

bool GUIButton::getSpriteLoop(gui::EGUI_BUTTON_STATE state) const
{
	return state >= 0 && state < gui::EGBS_COUNT && m_sprites[state].loop;
}

void GUIButton::setPressed(bool pressed)
{
	if (m_pressed == pressed)
		return;
	m_click_time = buttonClockMs();
	m_pressed = pressed;
	setFromState();
}

bool GUIButton::isHoveredByPointer() const
{
	for (const gui::IGUIElement *e = Environment->getHovered(); e; e = e->getParent()) {
		if (e == this)
			return true;
	}
	return false;
}

void GUIButton::setStyles(const StyleSpec::StateStyles &styles)
{
	m_styles = styles;
	setFromState();
}

void GUIButton::setFromState()
{
	u8 state = StyleSpec::STATE_DEFAULT;
	if (m_pressed)
		state |= StyleSpec::STATE_PRESSED;
	if (isHoveredByPointer())
		state |= StyleSpec::STATE_HOVERED;
	if (Environment->hasFocus(this, true))
		state |= StyleSpec::STATE_FOCUSED;
	setFromStyle(StyleSpec::getStyleFromStatePropagation(m_styles, static_cast<StyleSpec::State>(state)));
}

void GUIButton::setFromStyle(const StyleSpec &style)
{
	const u8 state = style.getState();
	const bool pressed_state = state & StyleSpec::STATE_PRESSED;
	const bool hovered_state = state & StyleSpec::STATE_HOVERED;
	gui::IGUISkin *skin = Environment->getSkin();
	auto skin_color = [skin](size_t i) {
		return skin ? skin->getColor(static_cast<gui::EGUI_DEFAULT_COLOR>(i)) : video::SColor(0);
	};

	if (style.isNotDefault(StyleSpec::BGCOLOR)) {
		m_bgcolor = style.getColor(StyleSpec::BGCOLOR);
		for (size_t i = 0; i < 4; ++i)
			m_colors[i] = mixButtonColors(skin_color(i), m_bgcolor);
		// A colour the state's own style gives is meant as it is; one
		// inherited from a lower state shows the state by its brightness.
		if (!m_styles[state & (StyleSpec::NUM_STATES - 1)].isNotDefault(StyleSpec::BGCOLOR)) {
			const f32 factor = pressed_state ? 0.85f : hovered_state ? 1.25f : 1.0f;
			if (factor != 1.0f) {
				m_bgcolor = scaleButtonRgb(m_bgcolor, factor);
				for (video::SColor &c : m_colors)
					c = scaleButtonRgb(c, factor);
			}
		}
	} else {
		m_bgcolor = video::SColor(0xFFFFFFFF);
		const f32 factor = pressed_state ? 0.85f : hovered_state ? 1.25f : 1.0f;
		for (size_t i = 0; i < 4; ++i)
			m_colors[i] = factor != 1.0f ? scaleButtonRgb(skin_color(i), factor) : skin_color(i);
	}

	if (style.isNotDefault(StyleSpec::TEXTCOLOR)) {
		setOverrideColor(style.getColor(StyleSpec::TEXTCOLOR));
	} else {
		setOverrideColor(video::SColor(0xFFFFFFFF));
		m_override_color_enabled = false;
	}
	setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	updateAbsolutePosition();
	setDrawBorder(style.getBool(StyleSpec::BORDER, true));
	setUseAlphaChannel(style.getBool(StyleSpec::ALPHA, true));
	setOverrideFont(style.getFont());

	m_bgmiddle = clampedButtonRect(style.getRect(StyleSpec::BGIMG_MIDDLE, m_bgmiddle));

	if (style.isNotDefault(StyleSpec::BGIMG)) {
		video::ITexture *texture = style.getTexture(StyleSpec::BGIMG, m_tsrc, nullptr);
		if ((m_bgmiddle.getWidth() == 0 || m_bgmiddle.getHeight() == 0) && texture) {
			const core::dimension2d<u32> size = texture->getOriginalSize();
			texture = guiScalingResizeCached(Environment->getVideoDriver(), texture,
					core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)),
					core::rect<s32>(0, 0, AbsoluteRect.getWidth(), AbsoluteRect.getHeight()));
		}
		setImage(texture);
		setScaleImage(true);
	} else {
		setImage(nullptr);
	}

	const core::rect<s32> padding = style.getRect(StyleSpec::PADDING, core::rect<s32>(0, 0, 0, 0));
	m_padding = core::rect<s32>(clampedButtonSum(s64(padding.UpperLeftCorner.X) + m_bgmiddle.UpperLeftCorner.X),
			clampedButtonSum(s64(padding.UpperLeftCorner.Y) + m_bgmiddle.UpperLeftCorner.Y),
			clampedButtonSum(s64(padding.LowerRightCorner.X) + m_bgmiddle.LowerRightCorner.X),
			clampedButtonSum(s64(padding.LowerRightCorner.Y) + m_bgmiddle.LowerRightCorner.Y));

	core::vector2d<s32> offset_default(0, 0);
	if (m_pressed && skin) {
		offset_default = {skin->getSize(gui::EGDS_BUTTON_PRESSED_IMAGE_OFFSET_X),
				skin->getSize(gui::EGDS_BUTTON_PRESSED_IMAGE_OFFSET_Y)};
	}
	m_content_offset = style.getVector2i(StyleSpec::CONTENT_OFFSET, offset_default);
	m_content_offset = {clampedButtonSum(m_content_offset.X), clampedButtonSum(m_content_offset.Y)};

	const core::rect<s32> content(
			clampedButtonSum(s64(m_padding.UpperLeftCorner.X) + m_content_offset.X),
			clampedButtonSum(s64(m_padding.UpperLeftCorner.Y) + m_content_offset.Y),
			clampedButtonSum(s64(AbsoluteRect.getWidth()) + m_content_offset.X + m_padding.LowerRightCorner.X),
			clampedButtonSum(s64(AbsoluteRect.getHeight()) + m_content_offset.Y + m_padding.LowerRightCorner.Y));
	for (gui::IGUIElement *child : getChildren())
		child->setRelativePosition(content);
}

gui::EGUI_BUTTON_IMAGE_STATE GUIButton::unpressedImageState() const
{
	if (!isEnabled())
		return gui::EGBIS_IMAGE_DISABLED;
	const bool focused = Environment->hasFocus(this);
	const bool hovered = isHoveredByPointer();
	if (focused && hovered) {
		return m_images[gui::EGBIS_IMAGE_UP_FOCUSED_MOUSEOVER].texture ? gui::EGBIS_IMAGE_UP_FOCUSED_MOUSEOVER
									       : gui::EGBIS_IMAGE_UP_FOCUSED;
	}
	if (focused)
		return gui::EGBIS_IMAGE_UP_FOCUSED;
	if (hovered)
		return gui::EGBIS_IMAGE_UP_MOUSEOVER;
	return gui::EGBIS_IMAGE_UP;
}

void GUIButton::draw()
{
	if (!IsVisible)
		return;

	const bool hovered = isHoveredByPointer();
	const bool focused = Environment->hasFocus(this, true);
	if (hovered != m_was_hovered || focused != m_was_focused) {
		m_was_hovered = hovered;
		m_was_focused = focused;
		setFromState();
	}

	gui::IGUISkin *skin = Environment->getSkin();
	video::IVideoDriver *driver = Environment->getVideoDriver();

	if (m_draw_border && skin) {
		if (m_pressed)
			skin->drawColored3DButtonPanePressed(this, AbsoluteRect, &AbsoluteClippingRect, m_colors.data());
		else
			skin->drawColored3DButtonPaneStandard(this, AbsoluteRect, &AbsoluteClippingRect, m_colors.data());
	}

	const ButtonImage &up = m_images[gui::EGBIS_IMAGE_UP];
	if (up.texture && driver) {
		core::rect<s32> source = up.source_rect;
		if (source.getWidth() == 0 && source.getHeight() == 0) {
			const core::dimension2d<u32> size = up.texture->getOriginalSize();
			source = core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height));
		}
		core::vector2d<s32> pos = gui::centreOf(AbsoluteRect);
		pos.X -= source.getWidth() / 2;
		pos.Y -= source.getHeight() / 2;
		if (m_pressed && skin) {
			// A look with an image of its own shows the press by that image;
			// the plain look moves the image like a pressed caption.
			const ButtonImage &unpressed = m_images[unpressedImageState()];
			const bool same_image = !unpressed.texture ||
					(unpressed.texture == up.texture && unpressed.source_rect == up.source_rect);
			if (same_image) {
				pos.X += skin->getSize(gui::EGDS_BUTTON_PRESSED_IMAGE_OFFSET_X);
				pos.Y += skin->getSize(gui::EGDS_BUTTON_PRESSED_IMAGE_OFFSET_Y);
			}
		}
		const core::rect<s32> dest = m_scale_image ? AbsoluteRect
				: core::rect<s32>(pos, core::dimension2d<s32>(source.getWidth(), source.getHeight()));
		const video::SColor colors[4] = {m_bgcolor, m_bgcolor, m_bgcolor, m_bgcolor};
		if (m_bgmiddle.getWidth() != 0 && m_bgmiddle.getHeight() != 0) {
			draw2DImage9Slice(driver, up.texture, dest, source, m_bgmiddle, &AbsoluteClippingRect, colors);
		} else {
			driver->draw2DImage(up.texture, dest, source, &AbsoluteClippingRect, colors, m_use_alpha_channel);
		}
	}

	if (m_sprite_bank && isEnabled()) {
		const core::vector2d<s32> center = gui::centreOf(AbsoluteRect);
		drawSprite(m_pressed ? gui::EGBS_BUTTON_DOWN : gui::EGBS_BUTTON_UP, m_click_time, center);
		drawSprite(Environment->hasFocus(this) ? gui::EGBS_BUTTON_FOCUSED : gui::EGBS_BUTTON_NOT_FOCUSED,
				m_focus_time, center);
		drawSprite(hovered ? gui::EGBS_BUTTON_MOUSE_OVER : gui::EGBS_BUTTON_MOUSE_OFF, m_hover_time, center);
	}

	gui::IGUIElement::draw();
}

void GUIButton::drawSprite(gui::EGUI_BUTTON_STATE state, u32 start_time, const core::vector2d<s32> &center)
{
	const ButtonSprite &sprite = m_sprites[state];
	if (sprite.index == -1)
		return;
	core::array<gui::SGUISprite> &sprites = m_sprite_bank->getSprites();
	core::array<core::rect<s32>> &positions = m_sprite_bank->getPositions();
	if (sprite.index < 0 || static_cast<u32>(sprite.index) >= sprites.size())
		return;
	const gui::SGUISprite &entry = sprites[sprite.index];
	if (entry.Frames.size() == 0 || entry.Frames[0].rectNumber >= positions.size())
		return;
	const core::rect<s32> &frame = positions[entry.Frames[0].rectNumber];
	gui::IGUISkin *skin = Environment->getSkin();
	const s32 scale = std::max<s32>(1, skin ? static_cast<s32>(std::floor(skin->getScale())) : 1);
	const s32 w = frame.getWidth() * scale;
	const s32 h = frame.getHeight() * scale;
	const core::rect<s32> dest(center.X - w / 2, center.Y - h / 2, center.X + w - w / 2, center.Y + h - h / 2);
	const video::SColor colors[4] = {sprite.color, sprite.color, sprite.color, sprite.color};
	m_sprite_bank->draw2DSprite(static_cast<u32>(sprite.index), dest, &AbsoluteClippingRect, colors,
			buttonClockMs() - start_time, sprite.loop);
}

void GUIButton::sendClick(bool shift, bool control)
{
	m_click_shift_state = shift;
	m_click_control_state = control;
	SEvent event{};
	event.EventType = EET_GUI_EVENT;
	event.GUIEvent.Caller = this;
	event.GUIEvent.Element = nullptr;
	event.GUIEvent.EventType = gui::EGET_BUTTON_CLICKED;
	Parent->OnEvent(event);
}

bool GUIButton::OnEvent(const SEvent &event)
{
	auto to_parent = [&]() { return Parent ? Parent->OnEvent(event) : false; };
	if (!isEnabled())
		return to_parent();

	switch (event.EventType) {
	case EET_KEY_INPUT_EVENT: {
		const SEvent::SKeyInput &key = event.KeyInput;
		const bool activates = key.Key == KEY_SPACE || key.Key == KEY_RETURN;
		if (key.PressedDown && activates) {
			setPressed(m_is_push_button ? !m_pressed : true);
			return true;
		}
		if (key.PressedDown && key.Key == KEY_ESCAPE && m_pressed && !m_is_push_button) {
			setPressed(false);
			return true;
		}
		if (!key.PressedDown && activates && m_pressed) {
			if (!m_is_push_button)
				setPressed(false);
			if (Parent)
				sendClick(key.Shift, key.Control);
			return true;
		}
		return to_parent();
	}
	case EET_MOUSE_INPUT_EVENT: {
		const SEvent::SMouseInput &mouse = event.MouseInput;
		const core::vector2d<s32> point(mouse.X, mouse.Y);
		const bool inside = gui::containsPoint(AbsoluteClippingRect, point);
		if (mouse.EventKind == EMIE_LMOUSE_PRESSED_DOWN) {
			if (!m_is_push_button && inside) {
				Environment->setFocus(this);
				setPressed(true);
			}
			return true;
		}
		if (mouse.EventKind == EMIE_LMOUSE_LEFT_UP) {
			if (!inside) {
				if (!m_is_push_button)
					setPressed(false);
				return true;
			}
			if (m_is_push_button) {
				setPressed(!m_pressed);
				if (Parent)
					sendClick(mouse.Shift, mouse.Control);
			} else {
				const bool was_pressed = m_pressed;
				setPressed(false);
				if (was_pressed && Parent)
					sendClick(mouse.Shift, mouse.Control);
			}
			return true;
		}
		return to_parent();
	}
	case EET_GUI_EVENT:
		if (event.GUIEvent.Caller == this) {
			switch (event.GUIEvent.EventType) {
			case gui::EGET_ELEMENT_HOVERED:
			case gui::EGET_ELEMENT_LEFT:
				m_hover_time = buttonClockMs();
				break;
			case gui::EGET_ELEMENT_FOCUSED:
				m_focus_time = buttonClockMs();
				break;
			case gui::EGET_ELEMENT_FOCUS_LOST:
				if (!m_is_push_button)
					setPressed(false);
				m_focus_time = buttonClockMs();
				break;
			default:
				break;
			}
		}
		return to_parent();
	default:
		return to_parent();
	}
}
