// One element of a player's HUD. The record is opaque to the player base,
// which only owns and deletes elements; its fields arrive with the HUD.
#pragma once

struct HudElement
{
};
