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

	// As the root: the events no element absorbed.
	bool OnEvent(const SEvent &event) override;

private:
	void updateHoveredElement(core::vector2d<s32> mousePos);
	void processDeletionQueue();
	// References on hovered elements are held unless they are the root.
	void grabUnlessRoot(IGUIElement *element);
	void dropUnlessRoot(IGUIElement *element);
	bool canFocusDisabled() const { return FocusFlags & EFF_CAN_FOCUS_DISABLED_MASK; }

	video::IVideoDriver *Driver;
	IGUIElement *Hovered = nullptr;
	IGUIElement *HoveredNoSubelement = nullptr;
	IGUIElement *Focus = nullptr;
	core::vector2d<s32> LastHoveredMousePos;
	io::IFileSystem *FileSystem;
	IEventReceiver *UserReceiver = nullptr;
	IOSOperator *Operator;
	u32 FocusFlags = EFF_SET_ON_LMOUSE_DOWN | EFF_SET_ON_TAB;
	std::vector<IGUIElement *> DeletionQueue;
	// By name form; each holds one reference.
	std::map<io::path, IGUISpriteBank *> Banks;
};

} // namespace gui
} // namespace engine
