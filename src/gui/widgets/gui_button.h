// The program's push button: the whole engine button interface, plus a
// style per interaction state applied whenever the state changes (tinted
// panes and background image, nine-slice middle, border, alpha, padding,
// content offset, font and caption colour). The caption is a static text
// child laid out in the content rectangle, so buttons that add an image or
// an item inside (image and key buttons) lay those out the same way.
#pragma once

#include <array>

#include "engine/gui/IGUIButton.h"
#include "gui/widgets/style_spec.h"

class ISimpleTextureSource;
namespace engine::gui
{
class IGUIStaticText;
}

class GUIButton : public gui::IGUIButton
{
public:
	// noclip: drawn outside the parent's clipping rectangle.
	GUIButton(gui::IGUIEnvironment *environment, gui::IGUIElement *parent, s32 id, core::rect<s32> rectangle,
			ISimpleTextureSource *tsrc, bool noclip = false);
	~GUIButton() override;

	// Under the root when parent is null; the parent holds the only
	// reference when this returns. text and tooltiptext may be null.
	static GUIButton *addButton(gui::IGUIEnvironment *environment, const core::rect<s32> &rectangle,
			ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id, const wchar_t *text,
			const wchar_t *tooltiptext = nullptr);

	bool OnEvent(const SEvent &event) override;
	void draw() override;
	void setText(const wchar_t *text) override;

	void setOverrideFont(gui::IGUIFont *font = nullptr) override;
	gui::IGUIFont *getOverrideFont() const override { return m_override_font; }
	gui::IGUIFont *getActiveFont() const override;
	void setOverrideColor(video::SColor color) override;
	video::SColor getOverrideColor() const override { return m_override_color; }
	video::SColor getActiveColor() const override { return m_colors[0]; }
	void enableOverrideColor(bool enable) override { m_override_color_enabled = enable; }
	bool isOverrideColorEnabled() const override { return m_override_color_enabled; }
	void setImage(gui::EGUI_BUTTON_IMAGE_STATE state, video::ITexture *image,
			const core::rect<s32> &sourceRect = core::rect<s32>(0, 0, 0, 0)) override;
	void setImage(video::ITexture *image = nullptr) override;
	void setImage(video::ITexture *image, const core::rect<s32> &pos) override;
	void setPressedImage(video::ITexture *image = nullptr) override;
	void setPressedImage(video::ITexture *image, const core::rect<s32> &pos) override;
	void setSpriteBank(gui::IGUISpriteBank *bank = nullptr) override;
	void setSprite(gui::EGUI_BUTTON_STATE state, s32 index, video::SColor color = video::SColor(255, 255, 255, 255),
			bool loop = false) override;
	s32 getSpriteIndex(gui::EGUI_BUTTON_STATE state) const override;
	video::SColor getSpriteColor(gui::EGUI_BUTTON_STATE state) const override;
	bool getSpriteLoop(gui::EGUI_BUTTON_STATE state) const override;
	void setIsPushButton(bool isPushButton = true) override { m_is_push_button = isPushButton; }
	void setPressed(bool pressed = true) override;
	bool isPressed() const override { return m_pressed; }
	void setUseAlphaChannel(bool useAlphaChannel = true) override { m_use_alpha_channel = useAlphaChannel; }
	bool isAlphaChannelUsed() const override { return m_use_alpha_channel; }
	bool isPushButton() const override { return m_is_push_button; }
	void setDrawBorder(bool border = true) override { m_draw_border = border; }
	bool isDrawingBorder() const override { return m_draw_border; }
	void setScaleImage(bool scaleImage = true) override { m_scale_image = scaleImage; }
	bool isScalingImage() const override { return m_scale_image; }
	bool getClickShiftState() const override { return m_click_shift_state; }
	bool getClickControlState() const override { return m_click_control_state; }

	// Applies one effective style; image buttons add their own parts.
	virtual void setFromStyle(const StyleSpec &style);
	void setStyles(const StyleSpec::StateStyles &styles);
	// The style of the current pressed, hovered and focused state.
	void setFromState();

	// What the last applied style left, for the elements built on this one
	// and for tests.
	const core::rect<s32> &getPadding() const { return m_padding; }
	const core::rect<s32> &getBgMiddle() const { return m_bgmiddle; }
	video::SColor getBgColor() const { return m_bgcolor; }
	const std::array<video::SColor, 4> &getPaneColors() const { return m_colors; }
	gui::IGUIStaticText *getCaption() const { return m_static_text; }

private:
	struct ButtonSprite
	{
		s32 index = -1;
		video::SColor color{0};
		bool loop = false;
	};
	struct ButtonImage
	{
		video::ITexture *texture = nullptr;
		core::rect<s32> source_rect;
	};

	void drawSprite(gui::EGUI_BUTTON_STATE state, u32 start_time, const core::vector2d<s32> &center);
	bool isHoveredByPointer() const;
	void sendClick(bool shift, bool control);
	gui::EGUI_BUTTON_IMAGE_STATE unpressedImageState() const;

	ButtonSprite m_sprites[gui::EGBS_COUNT];
	gui::IGUISpriteBank *m_sprite_bank = nullptr;
	ButtonImage m_images[gui::EGBIS_COUNT];
	StyleSpec::StateStyles m_styles;
	gui::IGUIFont *m_override_font = nullptr;
	bool m_override_color_enabled = false;
	video::SColor m_override_color{0x65FFFFFF};
	u32 m_click_time = 0;
	u32 m_hover_time = 0;
	u32 m_focus_time = 0;
	bool m_click_shift_state = false;
	bool m_click_control_state = false;
	bool m_is_push_button = false;
	bool m_pressed = false;
	bool m_use_alpha_channel = false;
	bool m_draw_border = true;
	bool m_scale_image = false;
	std::array<video::SColor, 4> m_colors;
	bool m_was_hovered = false;
	bool m_was_focused = false;
	ISimpleTextureSource *m_tsrc;
	gui::IGUIStaticText *m_static_text = nullptr;
	core::rect<s32> m_bgmiddle;
	core::rect<s32> m_padding;
	core::vector2d<s32> m_content_offset;
	video::SColor m_bgcolor{0xFFFFFFFF};
};
