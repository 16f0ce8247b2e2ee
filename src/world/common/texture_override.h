// Texture overrides: a texture pack replaces the textures of single nodes
// and items through a plain-text file "override.txt" in any of its texture
// folders, one override a line:
//
//   <node or item name> <target>[,<target>...][,align_world=<scale>] <texture>
//
// TextureOverrideSource reads one file; the node and item definition
// managers apply what it found. getTexturePathsReversed gives the folders
// in the order their files are applied, so that later ones win.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/system/types.h"

// Bit set of what one override replaces.
enum class OverrideTarget : u32
{
	INVALID = 0,
	TOP = 1 << 0,
	BOTTOM = 1 << 1,
	LEFT = 1 << 2,
	RIGHT = 1 << 3,
	FRONT = 1 << 4,
	BACK = 1 << 5,
	INVENTORY = 1 << 6,
	WIELD = 1 << 7,
	SPECIAL_1 = 1 << 8,
	SPECIAL_2 = 1 << 9,
	SPECIAL_3 = 1 << 10,
	SPECIAL_4 = 1 << 11,
	SPECIAL_5 = 1 << 12,
	SPECIAL_6 = 1 << 13,
	OVERLAY_TOP = 1 << 14,
	OVERLAY_BOTTOM = 1 << 15,
	// Among the overlays right has the lower bit; among the faces, left.
	OVERLAY_RIGHT = 1 << 16,
	OVERLAY_LEFT = 1 << 17,
	OVERLAY_FRONT = 1 << 18,
	OVERLAY_BACK = 1 << 19,

	SIDES = LEFT | RIGHT | FRONT | BACK,
	ALL_FACES = TOP | BOTTOM | SIDES,
	ALL_SPECIAL = SPECIAL_1 | SPECIAL_2 | SPECIAL_3 | SPECIAL_4 | SPECIAL_5 | SPECIAL_6,
	OVERLAY_SIDES = OVERLAY_RIGHT | OVERLAY_LEFT | OVERLAY_FRONT | OVERLAY_BACK,
	ALL_OVERLAYS = OVERLAY_TOP | OVERLAY_BOTTOM | OVERLAY_SIDES,
	ITEM_TARGETS = INVENTORY | WIELD,
	NODE_TARGETS = ALL_FACES | ALL_SPECIAL | ALL_OVERLAYS,
};

constexpr OverrideTarget operator|(OverrideTarget a, OverrideTarget b)
{
	return (OverrideTarget)((u32)a | (u32)b);
}

struct TextureOverride
{
	std::string id; // the node or item name
	std::string texture; // the replacement texture string
	OverrideTarget target = OverrideTarget::INVALID;
	// 0 unless the line sets align_world.
	u8 world_scale = 0;

	// True when any bit of the given targets is set.
	bool hasTarget(OverrideTarget overrideTarget) const
	{
		return ((u32)target & (u32)overrideTarget) != 0;
	}
};

// The overrides of one "override.txt", in file order.
class TextureOverrideSource
{
public:
	// A file that cannot be opened gives no overrides and no message;
	// malformed lines give warnings that name the file and line.
	TextureOverrideSource(const std::string &override_filepath);

	// Overrides with an inventory or wield target.
	std::vector<TextureOverride> getItemTextureOverrides() const;
	// Overrides with any face, special or overlay target. One line with
	// both kinds is in both lists.
	std::vector<TextureOverride> getNodeTileOverrides() const;

private:
	std::vector<TextureOverride> m_overrides;
};

// The folders of the setting "texture_path", each with its subfolders, from
// the last entry to the first: the order in which their "override.txt"
// files are applied. Entries are separated by ";" on every platform, so
// that configuration files move between systems unchanged.
std::vector<std::string> getTexturePathsReversed();

// Reads the "override.txt" of every folder of getTexturePathsReversed, in
// that order, and hands each file's overrides to apply. Server start-up
// and the client (after the definitions and media have arrived) give the
// node overrides to the node definitions and the item overrides to the
// item definitions, so that a later folder's override wins.
void forEachTextureOverrideFile(
		const std::function<void(const TextureOverrideSource &)> &apply);
