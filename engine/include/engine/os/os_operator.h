// IOSOperator over SDL2's clipboard and primary selection (real X11
// selections with a display, SDL's in-process copy without). SDL's video
// subsystem must be initialised while the operator is used.
#pragma once

#include "engine/os/IOSOperator.h"

namespace engine
{

class COSOperator : public IOSOperator
{
public:
	COSOperator() = default;
	~COSOperator() override;

	void copyToClipboard(const c8 *text) override;
	void copyToPrimarySelection(const c8 *text) override;
	const c8 *getTextFromClipboard() override;
	const c8 *getTextFromPrimarySelection() override;

private:
	// SDL's allocations, released with SDL_free.
	c8 *ClipboardText = nullptr;
	c8 *PrimarySelectionText = nullptr;
};

} // namespace engine
