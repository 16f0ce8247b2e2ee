// A movable window for browsing the file system and choosing a file or a
// folder. It changes the process's working directory while the user
// browses: it is the one part of the program that does.
#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/io/path.h"

namespace engine
{
namespace gui
{

class IGUIFileOpenDialog : public IGUIElement
{
public:
	IGUIFileOpenDialog(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_FILE_OPEN_DIALOG, environment, parent, id, rectangle)
	{}

	// The chosen file's full path; empty for none.
	virtual const wchar_t *getFileName() const = 0;
	virtual const io::path &getFileNameP() const = 0;
	// The chosen or current folder, with "." and ".." resolved.
	virtual const io::path &getDirectoryName() const = 0;
	virtual const wchar_t *getDirectoryNameW() const = 0;
};

} // namespace gui
} // namespace engine
