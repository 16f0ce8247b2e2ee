// One item stack drawn into a rectangle of the 2D GUI (hotbar, inventory
// lists, item images, hypertext items): its flat inventory image or its
// small item mesh, which may turn slowly; the inventory overlay; the wear
// bar of a worn tool; and the count, or the text the stack's metadata asks
// for, in a corner. Main thread only.
#pragma once

#include "base/system/types.h"
#include "engine/core/rect.h"
#include "engine/core/vector3d.h"
#include "engine/video/SColor.h"

namespace engine::video
{
class IVideoDriver;
}
namespace engine::gui
{
class IGUIFont;
}

struct ItemStack;
class IItemMeshClient;

// How a mesh item turns. The first three each keep their own clock, which
// starts again whenever another mesh is shown in that kind; the shared
// kind follows the process clock.
enum ItemRotationKind : u32
{
	ROTATE_SELECTED = 0,
	ROTATE_HOVERED = 1,
	ROTATE_DRAGGED = 2,
	ROTATE_SHARED = 3,
	ROTATE_NONE = 4,
	IT_ROT_COUNT = ROTATE_NONE,
};

// rotation: start angles in degrees; rotation_speed: per axis, 100 is one
// turn in five seconds. clip may be null.
void drawItemStack(video::IVideoDriver *driver, gui::IGUIFont *font, const ItemStack &item,
		const core::rect<s32> &rect, const core::rect<s32> *clip, IItemMeshClient *client,
		ItemRotationKind rotation_kind, const v3s16 &rotation, const v3s16 &rotation_speed);

// No start rotation, turning about the vertical axis.
void drawItemStack(video::IVideoDriver *driver, gui::IGUIFont *font, const ItemStack &item,
		const core::rect<s32> &rect, const core::rect<s32> *clip, IItemMeshClient *client,
		ItemRotationKind rotation_kind);

// The bar colour of a tool worn by wear/65535 that has no wear bar
// parameters of its own.
video::SColor defaultWearBarColor(f32 wear_fraction);

// Forgets the meshes last drawn in each rotating kind and their clocks
// (tests start from a known state).
void resetItemRotationTimes();
