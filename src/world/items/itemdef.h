// Item definitions: what a kind of item is, how it is drawn, held, stacked,
// used and placed. The server's scripts register them in an item definition
// manager, which resolves names through aliases (one step) with a fallback
// to the item "unknown", and writes them all, with the aliases, into the
// item definition list every client receives and reads back.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/common/itemgroup.h"
#include "world/common/pointedthing.h"
#include "world/common/sound_spec.h"
#include "world/common/tileanimation.h"
#include "world/items/tool.h"

struct EnumString;
struct TextureOverride;

enum ItemType : u8
{
	ITEM_NONE = 0,
	ITEM_NODE = 1,
	ITEM_CRAFT = 2,
	ITEM_TOOL = 3,
	ItemType_END // one past the last known type
};

// "none", "node", "craft", "tool": the names scripts use.
extern const EnumString es_ItemType[];

// One image of an item.
struct ItemImageDef
{
	std::string name; // a texture string
	TileAnimationParams animation;

	// Peers up to protocol 50 cannot animate item images and get the
	// first frame as a texture string instead of the animation.
	void serialize(std::ostream &os, u16 protocol_version) const;
	void deSerialize(std::istream &is, u16 protocol_version);
};

enum TouchInteractionMode : u8
{
	LONG_DIG_SHORT_PLACE = 0,
	SHORT_DIG_LONG_PLACE = 1,
	// Decided by the setting "touch_punch_gesture" and the item.
	TouchInteractionMode_USER = 2,
	TouchInteractionMode_END
};

// "long_dig_short_place", "short_dig_long_place", "user".
extern const EnumString es_TouchInteractionMode[];

struct ItemDefinition;

// What a touch screen does with long and short taps, by what is pointed at.
struct TouchInteraction
{
	TouchInteractionMode pointed_nothing = TouchInteractionMode_USER;
	TouchInteractionMode pointed_node = TouchInteractionMode_USER;
	TouchInteractionMode pointed_object = TouchInteractionMode_USER;

	// The mode for the pointed kind with "user" resolved; never returns
	// TouchInteractionMode_USER.
	TouchInteractionMode getMode(const ItemDefinition &def,
			PointedThingType pointed) const;
};

struct ItemDefinition
{
	ItemDefinition() = default;
	// Copies own separate tool capabilities.
	ItemDefinition(const ItemDefinition &def);
	ItemDefinition &operator=(const ItemDefinition &def);
	~ItemDefinition();

	// Every field back to its default.
	void reset();

	// Version 6; the form depends on the receiving peer's protocol version.
	void serialize(std::ostream &os, u16 protocol_version) const;
	// Reads one definition from a buffer of its own; fields a stream from
	// an older peer does not carry keep their defaults.
	void deSerialize(std::istream &is, u16 protocol_version);

	ItemType type = ITEM_NONE;
	// The empty name is the hand.
	std::string name;
	std::string description;
	std::string short_description;
	ItemImageDef inventory_image;
	ItemImageDef inventory_overlay;
	ItemImageDef wield_image;
	ItemImageDef wield_overlay;
	std::string palette_image;
	video::SColor color = video::SColor(0xFFFFFFFF);
	v3f wield_scale = v3f(1, 1, 1);
	u16 stack_max = 99;
	bool usable = false;
	bool liquids_pointable = false;
	// What can be pointed at while holding the item; absent: no change.
	std::optional<Pointabilities> pointabilities;
	std::unique_ptr<ToolCapabilities> tool_capabilities;
	std::optional<WearBarParams> wear_bar_params;
	ItemGroupList groups;
	SoundSpec sound_place;
	SoundSpec sound_place_failed;
	SoundSpec sound_use;
	SoundSpec sound_use_air;
	// Negative: the item sets no range of its own.
	f32 range = -1;
	// The node the client places at once, as a prediction.
	std::string node_placement_prediction;
	std::optional<u8> place_param2;
	bool wallmounted_rotate_vertical = false;
	TouchInteraction touch_interaction;
};

// Reading side of an item definition manager.
class IItemDefManager
{
public:
	IItemDefManager() = default;
	virtual ~IItemDefManager() = default;
	IItemDefManager(const IItemDefManager &) = delete;
	IItemDefManager &operator=(const IItemDefManager &) = delete;

	// The definition after one alias step, else that of "unknown".
	virtual const ItemDefinition &get(const std::string &name) const = 0;
	// The alias target, else the name itself.
	virtual const std::string &getAlias(const std::string &name) const = 0;
	// Every item name and every alias name.
	virtual void getAll(std::set<std::string> &result) const = 0;
	// Copies of every definition in name order.
	virtual void getDefinitions(std::vector<ItemDefinition> &result) const = 0;
	// Whether the name has a definition after one alias step.
	virtual bool isKnown(const std::string &name) const = 0;
	// The item definition list for a peer's protocol version. Throws
	// SerializationError when the list does not fit its u16 counts.
	virtual void serialize(std::ostream &os, u16 protocol_version) const = 0;
};

class IWritableItemDefManager : public IItemDefManager
{
public:
	// The inventory and wield targets of texture overrides; other targets
	// and names that are not items (aliases too) are skipped.
	virtual void applyTextureOverrides(
			const std::vector<TextureOverride> &overrides) = 0;
	// Back to the four built-ins: the hand, "unknown", "air", "ignore".
	virtual void clear() = 0;
	// Adds or replaces a definition; an alias of its name is erased. A hand
	// without tool capabilities is a fatal error of the caller.
	virtual void registerItem(const ItemDefinition &def) = 0;
	// Removes the definition of exactly that name. "unknown" is refused.
	virtual void unregisterItem(const std::string &name) = 0;
	// Ignored when the alias name is an item. The target need not exist.
	virtual void registerAlias(const std::string &name,
			const std::string &convert_to) = 0;
	// Replaces everything by a received item definition list. Throws
	// SerializationError on malformed input, keeping the built-ins and
	// what was read before the error.
	virtual void deSerialize(std::istream &is, u16 protocol_version) = 0;
};

std::unique_ptr<IWritableItemDefManager> createItemDefManager();
