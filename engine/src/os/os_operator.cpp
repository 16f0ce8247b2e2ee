#include "engine/os/os_operator.h"

#include <SDL.h>

namespace engine
{

COSOperator::~COSOperator()
{
	SDL_free(ClipboardText);
	SDL_free(PrimarySelectionText);
}

void COSOperator::copyToClipboard(const c8 *text)
{
	if (text && *text)
		SDL_SetClipboardText(text);
}

void COSOperator::copyToPrimarySelection(const c8 *text)
{
	if (text && *text)
		SDL_SetPrimarySelectionText(text);
}

const c8 *COSOperator::getTextFromClipboard()
{
	SDL_free(ClipboardText);
	ClipboardText = SDL_GetClipboardText();
	return ClipboardText;
}

const c8 *COSOperator::getTextFromPrimarySelection()
{
	SDL_free(PrimarySelectionText);
	PrimarySelectionText = SDL_GetPrimarySelectionText();
	return PrimarySelectionText;
}

} // namespace engine
