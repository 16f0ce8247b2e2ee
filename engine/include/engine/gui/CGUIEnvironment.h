// The GUI environment, which is also the root element of its tree.
#pragma once

#include <map>
#include <vector>

#include "engine/core/vector2d.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"

namespace engine
{
namespace gui
{

class CGUIEnvironment : public IGUIEnvironment, public IGUIElement
{
public:
	CGUIEnvironment(io::IFileSystem *fs, video::IVideoDriver *driver, IOSOperator *op);
	~CGUIEnvironment() override;

	void drawAll(bool useScreenSize = true) override;
	bool setFocus(IGUIElement *element) override;
	IGUIElement *getFocus() const override { return Focus; }
	IGUIElement *getHovered() const override { return Hovered; }
	bool removeFocus(IGUIElement *element) override;
	bool hasFocus(const IGUIElement *element, bool checkSubElements = false) const override;
	video::IVideoDriver *getVideoDriver() const override { return Driver; }
	io::IFileSystem *getFileSystem() const override { return FileSystem; }
	IOSOperator *getOSOperator() const override { return Operator; }
	void clear() override;
	bool postEventFromUser(const SEvent &event) override;
	void setUserEventReceiver(IEventReceiver *receiver) override { UserReceiver = receiver; }
	IGUIElement *getRootGUIElement() override { return this; }
	IGUIElement *getNextElement(bool reverse = false, bool group = false) override;
	void setFocusBehavior(u32 flags) override { FocusFlags = flags; }
	u32 getFocusBehavior() const override { return FocusFlags; }
	void addToDeletionQueue(IGUIElement *element) override;
	IGUISpriteBank *getSpriteBank(const io::path &filename) override;
	IGUISpriteBank *addEmptySpriteBank(const io::path &name) override;
	IGUIImageList *createImageList(video::ITexture *texture, core::dimension2d<s32> imageSize,
			bool useAlphaChannel) override;

	IGUISkin *getSkin() const override { return CurrentSkin; }
	void setSkin(IGUISkin *skin) override;
	IGUISkin *createSkin() override;
	IGUIFont *getFont(const io::path &filename) override;
	IGUIFont *addFont(const io::path &name, IGUIFont *font) override;
	void removeFont(IGUIFont *font) override;
	IGUIFont *getBuiltInFont() const override;
	IGUIButton *addButton(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1,
			const wchar_t *text = nullptr, const wchar_t *tooltiptext = nullptr) override;
	IGUIScrollBar *addScrollBar(bool horizontal, const core::rect<s32> &rectangle, IGUIElement *parent = nullptr,
			s32 id = -1) override;
	IGUIImage *addImage(video::ITexture *image, core::vector2d<s32> pos, bool useAlphaChannel = true,
			IGUIElement *parent = nullptr, s32 id = -1, const wchar_t *text = nullptr) override;
	IGUIImage *addImage(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1,
			const wchar_t *text = nullptr, bool useAlphaChannel = true) override;
	IGUICheckBox *addCheckBox(bool checked, const core::rect<s32> &rectangle, IGUIElement *parent = nullptr,
			s32 id = -1, const wchar_t *text = nullptr) override;
	IGUIStaticText *addStaticText(const wchar_t *text, const core::rect<s32> &rectangle, bool border = false,
			bool wordWrap = true, IGUIElement *parent = nullptr, s32 id = -1,
			bool fillBackground = false) override;
	IGUIEditBox *addEditBox(const wchar_t *text, const core::rect<s32> &rectangle, bool border = true,
			IGUIElement *parent = nullptr, s32 id = -1) override;
	IGUIListBox *addListBox(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1,
			bool drawBackground = false) override;
	IGUIComboBox *addComboBox(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr,
			s32 id = -1) override;
	IGUITabControl *addTabControl(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr,
			bool fillbackground = false, bool border = true, s32 id = -1) override;
	IGUITab *addTab(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1) override;
	IGUIFileOpenDialog *addFileOpenDialog(const wchar_t *title = nullptr, bool modal = false,
			IGUIElement *parent = nullptr, s32 id = -1, bool restoreCWD = false,
			const io::path::char_type *startDir = nullptr) override;

	// As the root: the events no element absorbed.
	bool OnEvent(const SEvent &event) override;
	// As the root: tool tips on the engine clock, then the children.
	void OnPostRender(u32 timeMs) override;

	// The name under which the built-in font and its bank are kept.
	static const char *const DefaultFontName;

	// Tool tip timing, milliseconds of the engine clock.
	struct SToolTip
	{
		IGUIStaticText *Element = nullptr;
		// When a tool tip was last visible.
		u32 LastTime = 0;
		// When the mouse entered the hovered element.
		u32 EnterTime = 0;
		// Hover time before a tool tip shows.
		u32 LaunchTime = 1000;
		// The shorter delay while one was visible a moment ago.
		u32 RelaunchTime = 500;
	};
	const SToolTip &getToolTip() const { return ToolTip; }

private:
	void updateHoveredElement(core::vector2d<s32> mousePos);
	void processDeletionQueue();
	void loadBuiltInFont();
	void removeToolTip();
	// The parent a factory puts its widget in.
	IGUIElement *parentOrRoot(IGUIElement *parent) { return parent ? parent : this; }
	// References on hovered elements are held unless they are the root.
	void grabUnlessRoot(IGUIElement *element);
	void dropUnlessRoot(IGUIElement *element);
	bool canFocusDisabled() const { return FocusFlags & EFF_CAN_FOCUS_DISABLED_MASK; }

	SToolTip ToolTip;
	video::IVideoDriver *Driver;
	IGUIElement *Hovered = nullptr;
	IGUIElement *HoveredNoSubelement = nullptr;
	IGUIElement *Focus = nullptr;
	core::vector2d<s32> LastHoveredMousePos;
	IGUISkin *CurrentSkin = nullptr;
	io::IFileSystem *FileSystem;
	IEventReceiver *UserReceiver = nullptr;
	IOSOperator *Operator;
	u32 FocusFlags = EFF_SET_ON_LMOUSE_DOWN | EFF_SET_ON_TAB;
	std::vector<IGUIElement *> DeletionQueue;
	// By name form; each holds one reference.
	std::map<io::path, IGUISpriteBank *> Banks;
	// By name form, each holding one reference; the built-in font's name
	// sorts before any file name, so it stays first.
	std::map<io::path, IGUIFont *> Fonts;
};

} // namespace gui
} // namespace engine
