// The in-game head-up display of one game session: the hotbar and item
// slots, the crosshair, the box or halo around what the player points at,
// and the outlines of map blocks. The game owns one and fills the
// selection state each frame; the render pipeline's 3D step calls
// drawBlockBounds and drawSelectionMesh, its HUD step resizeHotbar and
// drawCrosshair. Sizes follow the HUD scaling and the display density and
// are kept up to date by settings callbacks. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "engine/core/matrix4.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"
#include "engine/core/vector3d.h"
#include "engine/video/SColor.h"
#include "engine/video/SMaterial.h"
#include "world/objects/hud.h"

namespace engine::gui
{
class IGUIFont;
}
class EnrichedString;
namespace engine::scene
{
class IMesh;
template <class T>
class CMeshBuffer;
} // namespace engine::scene
namespace engine::video
{
class ITexture;
class IVideoDriver;
struct S3DVertex;
} // namespace engine::video

class Client;
class IItemMeshClient;
class ITextureSource;
class IWritableShaderSource;
class Inventory;
class InventoryList;
class LocalPlayer;
struct ItemStack;

// What the HUD draws with. The game fills it from its client, its shader
// source and the font engine; tests hand in their own.
struct HudSources
{
	// Texture source, item definitions and the item visuals cache for the
	// slots; not null.
	IItemMeshClient *items = nullptr;
	// Asked for the halo shader; null keeps the halo's plain alpha material.
	IWritableShaderSource *shaders = nullptr;
	// Not null.
	LocalPlayer *player = nullptr;
	// The player's inventory; may be null (item rows draw no items).
	Inventory *inventory = nullptr;
	// The font of item counts; null draws no counts.
	gui::IGUIFont *font = nullptr;
	// The rendering engine's driver when null.
	video::IVideoDriver *driver = nullptr;
	// The rendering engine's window size when empty.
	std::function<v2u32()> window_size;
	// The node the player stands on; the player's own when empty.
	std::function<v3s16()> standing_node;
	// Told where each hotbar slot was drawn (item index, screen
	// rectangle), for the touch controls; may be empty.
	std::function<void(s32, const core::rect<s32> &)> hotbar_slot_drawn;

	// What the elements of servers and client mods need beyond that.
	// The text font for a size in points (0: the default size) and style
	// bits (1 bold, 2 italic, 4 monospace); when empty, font above.
	std::function<gui::IGUIFont *(u32 size, u32 style)> text_font;
	// The font engine's default size; sizes of text elements scale it.
	u32 default_font_size = 16;
	// Draws coloured text with a font that can (the TrueType one); false
	// leaves it to the font's plain draw in the text's default colour.
	std::function<bool(gui::IGUIFont *, const EnrichedString &, const core::rect<s32> &)>
			draw_colored_text;
	// The server's protocol version: old servers get the built-in minimap
	// and hotbar as elements. 0 when empty (no built-in ones).
	std::function<u16()> protocol_version;
	// The active camera's projection × view and its absolute transformation;
	// false (or empty) when there is none: waypoints and compasses skip.
	std::function<bool(core::matrix4 &view_projection, core::matrix4 &absolute)> camera;
	// Server text through the client's translations; unchanged when empty.
	std::function<std::wstring(const std::wstring &)> translate;
	// Draws the client's minimap into the rectangle, false when it drew
	// nothing (its mode is off); empty when the client has none (minimap
	// elements skip).
	std::function<bool(const core::rect<s32> &)> draw_minimap;
	// Told before a hotbar element is drawn, so the touch controls forget
	// the slots of the last frame; may be empty.
	std::function<void()> hotbar_cleared;
};

// The sources of a game's HUD: the client's local player and its
// inventory, the item-mesh view of the client (which carries the item
// visuals cache), the game's shader source and the font engine's font;
// driver and window from the rendering engine.
HudSources makeHudSources(Client &client, IItemMeshClient *items, IWritableShaderSource *shaders,
		gui::IGUIFont *font);

class Hud
{
public:
	enum HighlightMode : u8
	{
		HIGHLIGHT_BOX = 0,
		HIGHLIGHT_HALO = 1,
		HIGHLIGHT_NONE = 2,
	};

	// Reads its settings and registers for the scaling ones.
	explicit Hud(const HudSources &sources);
	~Hud();
	Hud(const Hud &) = delete;
	Hud &operator=(const Hud &) = delete;

	// HUD scaling, scale factor, hotbar image size and padding from the
	// settings and the display density.
	void readScalingSetting();
	// Follows the window; does nothing while its size stays.
	void resizeHotbar();

	// One slot: the selection frame or image, the slot background when no
	// hotbar image is in use, then the stack.
	void drawItem(const ItemStack &item, const core::rect<s32> &rect, bool selected);
	// A row (direction 0 left to right, 1 right to left) or column (2 top
	// to bottom, 3 bottom to top) of item_count - first_index slots at pos
	// + offset × scale factor, placed by alignment (-1..1 per axis).
	// selected_slot is 1-based, 0 selects nothing. list may be null.
	void drawItems(v2s32 screen_pos, v2s32 screen_offset, s32 item_count, v2f alignment,
			s32 first_index, const InventoryList *list, u16 selected_slot, u16 direction,
			bool hotbar_mode, const std::string &background_image = "");
	// Whether a server or client-mod HUD element of the player has the type.
	bool hasElementOfType(HudElementType type) const;

	void drawCrosshair();

	// The HUD elements of the server, then of client mods (plus the
	// built-in minimap and hotbar for old servers), lowest z-index first.
	// hide_hideable leaves out the elements the HUD toggle hides.
	void drawLuaElements(const v3s16 &camera_offset, bool hide_hideable);
	// While a form is open the minimap is not drawn: a form's background is
	// translucent, and the map would show through its corner.
	void setMinimapHidden(bool hidden) { m_minimap_hidden = hidden; }
	// Where the last drawLuaElements drew the minimap (the span of all when
	// several); empty when it drew none.
	const core::rect<s32> &minimapRect() const { return m_minimap_rect; }
	// Where the element's world position lies on the screen; false when
	// behind the camera or without one.
	bool calculateScreenPos(const v3s16 &camera_offset, const HudElement *e, v2s32 *pos);

	// position in world units; stores the offset position for drawing.
	void setSelectionPos(const v3f &position, const v3s16 &camera_offset);
	v3f getSelectionPos() const { return m_selection_pos; }
	// Rebuilds the halo mesh from the selection boxes (halo mode only).
	void updateSelectionMesh(const v3s16 &camera_offset);
	void drawSelectionMesh();

	// 0 → 1 → 2 → 0; returns the new mode.
	s32 toggleBlockBounds();
	void disableBlockBounds() { m_block_bounds_mode = BLOCK_BOUNDS_OFF; }
	s32 blockBoundsMode() const { return m_block_bounds_mode; }
	void drawBlockBounds();

	// Read back by the game and tests.
	f32 hudScaling() const { return m_hud_scaling; }
	f32 scaleFactor() const { return m_scale_factor; }
	s32 hotbarImageSize() const { return m_hotbar_imagesize; }
	s32 padding() const { return m_padding; }
	v2u32 screenSize() const { return m_screensize; }
	v2s32 displayCenter() const { return m_displaycenter; }
	const video::SMaterial &selectionMaterial() const { return m_selection_material; }
	const video::SMaterial &blockBoundsMaterial() const { return m_block_bounds_material; }
	scene::IMesh *selectionMesh() const { return m_selection_mesh; }
	// The compass quad of the HUD elements.
	scene::CMeshBuffer<video::S3DVertex> *rotationMeshBuffer() const
	{
		return m_rotation_mesh_buffer;
	}

	// Set at construction, the game may change them.
	video::SColor crosshair_argb;
	video::SColor selectionbox_argb;
	// Set by the game each frame.
	bool pointing_at_object = false;
	// In world units, relative to the selection position.
	std::vector<aabb3f> selection_boxes;
	// Radians.
	v3f selection_rotation;
	video::SColor selection_mesh_color;
	v3f selected_face_normal;
	HighlightMode mode = HIGHLIGHT_BOX;

private:
	enum BlockBoundsMode : s32
	{
		BLOCK_BOUNDS_OFF = 0,
		BLOCK_BOUNDS_CURRENT = 1,
		BLOCK_BOUNDS_NEAR = 2,
	};

	// Scaled image by the shared draw rule: nothing for an empty
	// destination, the cached scaled copy when there is one.
	void drawScaledImage(video::ITexture *texture, const core::rect<s32> &dest,
			const video::SColor *colors);
	v2u32 currentWindowSize() const;
	gui::IGUIFont *textFont(u32 size, u32 style) const;
	void drawTextElement(const HudElement *e, v2s32 pos);
	void drawStatbar(const HudElement *e, v2s32 pos);
	void drawWaypoint(const HudElement *e, const v3s16 &camera_offset);
	void drawCompass(const HudElement *e, v2s32 pos);
	void drawMinimapElement(const HudElement *e, v2s32 pos);
	void drawHotbarElement(const HudElement *e, v2s32 pos);
	void drawCompassRotate(const HudElement *e, video::ITexture *texture,
			const core::rect<s32> &rect, s32 angle);
	void drawCompassScroll(const HudElement *e, video::ITexture *texture,
			const core::rect<s32> &rect, s32 angle);
	// Part of a texture, unscaled by the cache: the halves of stat bars.
	void drawPartialImage(video::ITexture *texture, const core::rect<s32> &dest,
			const core::rect<s32> &source);
	std::wstring serverText(const std::string &text) const;

	s32 m_block_bounds_mode = BLOCK_BOUNDS_OFF;
	bool m_use_crosshair_image = false;
	bool m_use_object_crosshair_image = false;
	std::string m_hotbar_image;
	bool m_use_hotbar_image = false;
	std::string m_hotbar_selected_image;
	bool m_use_hotbar_selected_image = false;

	HudSources m_sources;
	bool m_minimap_hidden = false;
	core::rect<s32> m_minimap_rect;
	video::IVideoDriver *m_driver = nullptr;
	ITextureSource *m_tsrc = nullptr;

	f32 m_hud_scaling = 1.0f;
	f32 m_scale_factor = 1.0f;
	v3s16 m_camera_offset;
	v2u32 m_screensize;
	v2s32 m_displaycenter;
	s32 m_hotbar_imagesize = 0;
	s32 m_padding = 0;
	video::SColor m_hbar_colors[4];

	// Per frame, kept to reuse their storage.
	std::vector<const HudElement *> m_elements;
	HudElement m_builtin_minimap;
	HudElement m_builtin_hotbar;
	s32 m_reference_line_height = 0;

	std::vector<aabb3f> m_halo_boxes;
	v3f m_selection_pos;
	v3f m_selection_pos_with_offset;
	scene::IMesh *m_selection_mesh = nullptr;
	video::SMaterial m_selection_material;
	video::SMaterial m_block_bounds_material;
	scene::CMeshBuffer<video::S3DVertex> *m_rotation_mesh_buffer = nullptr;
};
