// The client's one kind of server-announced object: other players, the
// local player's own body, and every scripted entity. It reads the init
// data and the object messages the server writes, keeps the object's
// properties, position, rotation, sprite animation, armour and HP, and
// shows it with one visual scene node under a transformation node that
// carries its position.
//
// Files: generic_cao.cpp (state, init data, queries, the step),
// generic_cao_messages.cpp (object messages), generic_cao_visuals.cpp
// (scene nodes), generic_cao_textures.cpp (textures, light, culling).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "client/core/client_active_object.h"
#include "client/objects/smooth_translator.h"
#include "client/render/shadow_caster_list.h"
#include "engine/scene/track_anim_spec.h"
#include "world/common/itemgroup.h"
#include "world/objects/object_properties.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/unit_sao.h"

class Client;
class ClientEnvironment;
class IGameDef;
class WieldMeshSceneNode;
class ITextureSource;
class ISoundManager;
class LocalPlayer;
enum class LocalPlayerAnimation : u8;
struct MinimapMarker;
struct Nametag;
struct ItemStack;
namespace engine::scene
{
class IBillboardSceneNode;
class IDummyTransformationSceneNode;
class IMeshSceneNode;
class AnimatedMeshSceneNode;
} // namespace engine::scene
namespace engine::video
{
class SMaterial;
class ITexture;
}

// Each angle (degrees) wrapped into [0, 360); angles that are not finite
// become 0, as they would reach the scene's transforms.
v3f wrap_rotation_360(v3f rotation);
// value, with each component that is not finite taken from fallback.
v3f finite_or(v3f value, v3f fallback);

// The texture of a texture string on layer 0 of a material, with the
// filters its size and the filter settings call for; a string that makes
// no texture leaves the material as it was.
void setMaterialTextureAndFilters(video::SMaterial &material, const std::string &texture_string,
		ITextureSource *tsrc);

// The unit rotation of X, Y and Z Euler angles in radians.
core::quaternion quaternion_from_euler_radians(v3f radians);
// Euler angles in degrees of a unit rotation, the inverse of the above
// (the poles give X = 0).
v3f quaternion_to_euler_degrees(const core::quaternion &q);
// The shorter-arc spherical interpolation from a to b (unit rotations).
core::quaternion quaternion_slerp(core::quaternion a, const core::quaternion &b, f32 t);

// A mesh track named on the wire: by index, or by the track's name.
using ObjectTrackId = std::variant<u16, std::string>;

// A bone override as the client plays it: the values the server sent and
// the time since it sent them.
struct ObjectBoneOverride : BoneOverride
{
	f32 elapsed = 0.0f;
};

// One animated tile of a "node" visual: its mesh buffer and the frames.
struct ObjectAnimatedBuffer
{
	u32 buffer_index = 0;
	s32 current_frame = 0;
	u16 frame_length_ms = 0;
	u16 frame_count = 0;
	std::vector<video::ITexture *> frames;
};

class GenericCAO : public ClientActiveObject
{
public:
	// The object message codes.
	enum Command : u8
	{
		CMD_SET_PROPERTIES = 0,
		CMD_UPDATE_POSITION = 1,
		CMD_SET_TEXTURE_MOD = 2,
		CMD_SET_SPRITE = 3,
		CMD_PUNCHED = 4,
		CMD_UPDATE_ARMOR_GROUPS = 5,
		CMD_UPDATE_ANIMATION = 6,
		CMD_UPDATE_BONE_OVERRIDE = 7,
		CMD_UPDATE_ATTACHMENT = 8,
		CMD_UPDATE_PHYSICS_OVERRIDE = 9,
		CMD_NOTHING = 10,
		CMD_SPAWN_INFANT = 11,
		CMD_SET_ANIMATION_SPEED = 12,
		CMD_STOP_ANIMATION = 13,
	};

	GenericCAO(Client *client, ClientEnvironment *env);
	~GenericCAO() override;

	// The registry's factory for the generic object type.
	static std::unique_ptr<ClientActiveObject> create(Client *client, ClientEnvironment *env);
	// Makes the registry build a GenericCAO for the generic object type;
	// called once at start-up (more calls change nothing).
	static void registerObjectType();

	u8 getType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }

	/*
		Init data, messages, the step
	*/

	// Throws SerializationError("EOF") on short data; messages applied
	// before it stay applied.
	void initialize(const std::string &data) override;
	void processMessage(const std::string &data) override;
	void step(float dtime, ClientEnvironment *env) override;

	/*
		Scene
	*/

	void addToScene(ITextureSource *tsrc, engine::scene::ISceneManager *smgr) override;
	void removeFromScene(bool permanent) override;
	void updateLight(u32 day_night_ratio) override;
	void updateNodePos();
	void updateNametag();
	void removeNametag();
	void updateTextures(std::string mod);
	void updateTextureAnim();
	// Face culling of the local player's own body by the camera mode.
	void updateMeshCulling();
	void updateMeshCulling(CameraMode mode);
	void setChildrenVisible(bool visible);

	/*
		Queries
	*/

	bool getCollisionBox(aabb3f *toset) const override;
	bool getSelectionBox(aabb3f *toset) const override;
	bool collideWithObjects() const override { return m_properties.collide_with_objects; }
	v3f getPosition() const override;
	v3f getVelocity() const override { return m_velocity; }
	engine::scene::ISceneNode *getSceneNode() const override;
	engine::scene::IAnimatedMeshSceneNode *getAnimatedMeshSceneNode() const override;
	bool isLocalPlayer() const override { return m_is_local_player; }
	bool isPlayer() const override { return m_is_player; }
	ActiveObject *getParent() const override;
	const std::unordered_set<object_t> &getAttachmentChildIds() const override
	{
		return m_attach_children;
	}
	std::string infoText() override { return m_properties.infotext; }
	std::string debugInfoText() override;
	bool directReportPunch(v3f dir, const ItemStack *punchitem = nullptr,
			const ItemStack *hand_item = nullptr,
			float time_from_last_punch = 1000000.0f) override;
	f32 getStepHeight() const override { return m_properties.stepheight; }
	StepUpMode getStepUpMode() const override { return m_properties.step_up_mode; }
	const std::string &getName() const override { return m_name; }
	const ItemGroupList &getArmorGroups() const override { return m_armor_groups; }
	PointabilityType getPointability() const override { return m_properties.pointable; }

	bool isImmortal() const;
	bool isVisible() const { return m_visible; }
	const ObjectProperties &getProperties() const { return m_properties; }
	u16 getHp() const { return m_hp; }
	v3f getRotation() const { return m_rotation; }
	// The last position the server sent (getPosition is the shown one).
	v3f getSentPosition() const { return m_position; }
	const std::string &getTextureMod() const { return m_texture_mod; }
	f32 getDamageOverlayTimer() const { return m_damage_overlay_timer; }
	bool needsVisualRebuild() const { return m_rebuild_visuals; }
	u32 getLightColor() const { return m_light_color; }
	// What the sheet of a sprite seen along d (from the camera, normalised)
	// adds to the base column.
	s32 viewAngleColumnFor(v3f d) const { return viewAngleColumn(d); }
	// The item the "item" and "wielditem" visuals show.
	ItemStack shownItem() const;

	/*
		Attachments
	*/

	void setAttachment(object_t parent_id, const std::string &bone, v3f position, v3f rotation,
			bool force_visible) override;
	void getAttachment(object_t *parent_id, std::string *bone, v3f *position, v3f *rotation,
			bool *force_visible) const override;
	void clearChildAttachments() override;
	void addAttachmentChild(object_t child_id) override { m_attach_children.insert(child_id); }
	void removeAttachmentChild(object_t child_id) override { m_attach_children.erase(child_id); }
	void updateAttachments() override;
	// Brings the absolute positions of the transformation node and all its
	// ancestors up to date, from the scene root down.
	void updateParentChain() const;
	// The same with the parent already looked up.
	void updateParentChain(const ActiveObject *parent) const;

	/*
		Mesh tracks
	*/

	// Stores the track's animation and plays it when the object is shown;
	// queued until the object is in the scene.
	void applyTrackAnimation(const ObjectTrackId &track, const engine::scene::TrackAnimSpec &spec);
	// The track of the object's mesh a wire id names; none without a mesh
	// node, and none with a warning when the mesh lacks the track (quiet
	// silences the warning for an index, never for a name).
	std::optional<u16> resolveTrackId(const ObjectTrackId &track, bool quiet) const;
	// The local player's own walk, dig and stand animations on its body.
	void setLocalPlayerAnimation(LocalPlayerAnimation kind, f32 speed);
	bool isLocalAnimationShown() const { return m_local_anim_shown; }
	// Moves the joints of the animated node by the bone overrides; the
	// node calls it each time it animates.
	void animateBoneOverrides(f32 dtime);
	const engine::scene::AnimSpec &getTrackAnimations() const { return m_track_anims; }
	const std::vector<std::pair<ObjectTrackId, engine::scene::TrackAnimSpec>> &
	getPendingTrackAnimations() const
	{
		return m_pending_track_anims;
	}
	const std::map<std::string, ObjectBoneOverride> &getBoneOverrides() const
	{
		return m_bone_overrides;
	}

	// Exposed for tests of attachments: the object this one is placed
	// below, and the height of the placed chain below it.
	const GenericCAO *placedUnder() const { return m_placed_under; }
	size_t placedHeight() const { return m_height; }

	// Exposed for tests of the message effects: the smoothed state.
	const SmoothTranslator<v3f> &positionSmoother() const { return m_position_smoother; }
	const SmoothTranslator<v3f> &rotationSmoother() const { return m_rotation_smoother; }
	v2f getFrameSize() const { return m_frame_size; }
	v2s16 getSpriteBaseFrame() const { return m_sprite_base_frame; }
	s32 getSpriteFrame() const { return m_sprite_frame; }
	s32 getSpriteFrameCount() const { return m_sprite_frame_count; }
	f32 getSpriteFrameLength() const { return m_sprite_frame_length; }
	bool isSpriteByViewAngle() const { return m_sprite_by_view_angle; }
	void setSpriteFrame(s32 frame) { m_sprite_frame = frame; }

	// Written on the first message a client of this build cannot read.
	static constexpr const char *UNKNOWN_COMMAND_TEXT =
			"virtual void GenericCAO::processMessage(const std::string &)"
			": unknown command or outdated client ";

private:
	void readProperties(std::istream &is);
	void readUpdatePosition(std::istream &is);
	void readPunched(std::istream &is);
	void readUpdateAnimation(std::istream &is);
	void readBoneOverride(std::istream &is);
	void readPhysicsOverride(std::istream &is);
	ObjectTrackId readTrackId(std::istream &is) const;
	// The string readers' own truncation errors, as "EOF" like every other
	// short field of an object message.
	static std::string readString16(std::istream &is);
	static std::string readString32(std::istream &is);

	void startDamageOverlay(s32 damage);
	void chooseLocalPlayerAnimation(LocalPlayer &player);
	// Why this object may not hang below parent: the chain above leads
	// back to it, or is deeper than attachments may go (chains are walked
	// up when objects attach and when an attached object's position is
	// asked). Null when it may; walks at most the limit.
	enum class AttachmentRefusal
	{
		None,
		Loop,
		TooDeep,
	};
	// below: the depth of the chain hanging from this object, itself
	// counted (1 for an object without children).
	AttachmentRefusal attachmentRefusal(const ActiveObject *parent, size_t below = 1) const;
	// Hangs the visual from the scene's root where it stands now.
	void unhookFromChain();
	// Records this object as placed below parent (null: below none), where
	// its height counts towards those of the parent and its ancestors.
	void recordPlacement(GenericCAO *parent);
	// Brings the heights of this object and of those it is placed below
	// up to date after one placed below it changed; stops at the first
	// that stays, so a change costs the depth it reaches, never the size
	// of a tree.
	void recountHeights();
	void playFootstep();
	void faceMovement(f32 dtime);
	ISoundManager *soundManager() const;
	bool hostHasPrivilege(const std::string &priv) const;
	void spawnSmokePuff();
	LocalPlayer *localPlayer() const;
	ITextureSource *textureSource() const;
	void setObjectMaterials(engine::scene::ISceneNode *node, bool skinning);
	void applyLightColor();
	u32 computeLightColor() const;
	void setMeshColorWhite();
	// What a view-angle sheet adds to the column for a sprite seen along
	// d (normalised, from the camera).
	s32 viewAngleColumn(v3f d) const;
	void addUprightSprite();
	void addCube();
	void addMesh();
	void addNodeVisual();
	void addItemVisual();
	// The client, or the environment's definitions when there is none.
	IGameDef *gameDef() const;
	void addSprite();
	void syncMinimapMarker();
	// The game's camera mode; first person while the game has no camera.
	CameraMode assumedCameraMode() const;

	std::string m_name;
	bool m_is_player = false;
	bool m_is_local_player = false;
	ObjectProperties m_properties;
	engine::scene::ISceneManager *m_scene_manager = nullptr;
	ITextureSource *m_tsrc = nullptr;
	aabb3f m_selection_box{-10.0f / 3, -10.0f / 3, -10.0f / 3, 10.0f / 3, 10.0f / 3, 10.0f / 3};
	engine::scene::IMeshSceneNode *m_mesh_node = nullptr;
	engine::scene::AnimatedMeshSceneNode *m_animated_node = nullptr;
	WieldMeshSceneNode *m_item_node = nullptr;
	engine::scene::IBillboardSceneNode *m_sprite_node = nullptr;
	engine::scene::IDummyTransformationSceneNode *m_transform_node = nullptr;
	MinimapMarker *m_minimap_marker = nullptr;
	// The shadow renderer the visual registered with, kept so it leaves the
	// same list even when the rendering core changed meanwhile.
	IShadowCasterList *m_shadow_casters = nullptr;
	// Owned by the camera's list, held here to update or remove it.
	Nametag *m_nametag = nullptr;
	bool m_rebuild_visuals = false;
	u32 m_light_color = 0xFFFFFFFF;
	bool m_visible = false;
	std::vector<ObjectAnimatedBuffer> m_animated_node_buffers;
	s32 m_material_type = -1;
	v3f m_position{0.0f, 100.0f, 0.0f};
	v3f m_velocity;
	v3f m_acceleration;
	v3f m_rotation;
	u16 m_hp = 1;
	SmoothTranslator<v3f> m_position_smoother;
	SmoothTranslator<v3f> m_rotation_smoother;
	v2f m_frame_size{1.0f, 1.0f};
	v2s16 m_sprite_base_frame{0, 0};
	bool m_sprite_base_set = false;
	bool m_sprite_by_view_angle = false;
	s32 m_sprite_frame = 0;
	s32 m_sprite_frame_count = 1;
	f32 m_sprite_frame_length = 0.2f;
	f32 m_sprite_timer = 0.0f;
	engine::scene::AnimSpec m_track_anims;
	std::vector<std::pair<ObjectTrackId, engine::scene::TrackAnimSpec>> m_pending_track_anims;
	std::map<std::string, ObjectBoneOverride> m_bone_overrides;
	bool m_local_anim_shown = false;
	object_t m_attach_parent_id = 0;
	std::unordered_set<object_t> m_attach_children;
	// The parent as last looked up, trusted only while no object has been
	// destroyed since: objects hold no references to each other and may go
	// at any time, and a lookup by id walks the whole registry's tree.
	mutable ActiveObject *m_parent_seen = nullptr;
	mutable object_t m_parent_seen_id = 0;
	mutable u64 m_parent_seen_removals = 0;
	// Where the attachment is in force: the object this one is placed
	// below (its visual hangs from that object's), and those placed below
	// this one with how many of them head chains of each height. Both
	// sides are kept together and undone when either object goes, so the
	// pointers never outlive their objects. An object whose parent exists
	// but which is not placed below it (its chain would be too deep, or
	// loop) stays where it is.
	struct PlacedBelow
	{
		std::vector<GenericCAO *> objects;
		std::array<u32, ATTACHMENT_CHAIN_MAX + 2> heights{};
	};
	GenericCAO *m_placed_under = nullptr;
	// This object's place in its parent's list.
	size_t m_placed_index = 0;
	std::unique_ptr<PlacedBelow> m_placed_below;
	// The depth of the chain of placed objects hanging from this one,
	// itself counted, kept as they are placed and removed, so that the
	// depth limit of an attachment costs no walk below it; it stops
	// counting past the limit.
	size_t m_height = 1;
	// The camera offset the attached object's placement was last brought
	// up to date in.
	v3s16 m_placed_offset{0, 0, 0};
	std::string m_attach_bone;
	v3f m_attach_position;
	v3f m_attach_rotation;
	bool m_attached_to_local_player = false;
	bool m_attach_force_visible = false;
	ItemGroupList m_armor_groups;
	f32 m_damage_overlay_timer = -1.0f;
	std::string m_previous_texture_mod;
	std::string m_texture_mod;
	f32 m_footstep_distance = 0.0f;
	// Its place in the frames' collision work: the round it last moved
	// in, and the time it has yet to move for, owed by moves that waited
	// or stopped short.
	u32 m_collision_round = 0;
	f32 m_collision_time_owed = 0.0f;
};
