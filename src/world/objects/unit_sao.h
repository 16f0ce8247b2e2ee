// What players and scripted entities share as server objects: HP, rotation,
// armour groups, object properties, animation tracks, bone overrides and
// attachments, the messages that tell clients about them, and the rule that
// only what changed is sent (sendOutdatedData).
//
// Values that mods hand in are checked where they are set: a non-finite
// number or a name too long for its 16-bit length throws ModError naming
// the object and the field, so that no message built later can fail or
// carry a wrapped length.
#pragma once

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/quaternion.h"
#include "engine/scene/track_anim_spec.h"
#include "world/common/serveractiveobject.h"
#include "world/objects/object_properties.h"

// A track by index (sent as index + 1) or by name.
using AnimationTrack = std::variant<u16, std::string>;

struct BoneOverride
{
	struct PositionProperty
	{
		v3f previous;
		v3f vector;
		bool absolute = false;
		f32 interp_timer = 0.0f;
	} position;

	struct RotationProperty
	{
		core::quaternion previous;
		core::quaternion next;
		// Radians; sent in degrees.
		v3f next_radians;
		bool absolute = false;
		f32 interp_timer = 0.0f;
	} rotation;

	struct ScaleProperty
	{
		v3f previous{1.0f, 1.0f, 1.0f};
		v3f vector{1.0f, 1.0f, 1.0f};
		bool absolute = false;
		f32 interp_timer = 0.0f;
	} scale;
};

class UnitSAO : public ServerActiveObject
{
public:
	UnitSAO(IServerObjectHost *host, v3f pos);
	~UnitSAO() override = default;

	u16 getHP() const override { return m_hp; }
	// Frees the object's particle spawners; subclasses that override it
	// call it.
	void removingFromEnvironment() override { removeAttachedParticleSpawners(); }

	// Degrees.
	void setRotation(v3f rotation);
	v3f getRotation() const { return m_rotation; }
	// The rotation with the automatic yaw of the face-movement direction.
	v3f getTotalRotation() const;
	void setAutomaticRotationAngle(f32 angle) { m_rotation_add_yaw = angle; }
	// Cleared by a mod to make clients jump to the next rotation; sent with
	// the next position update, then set again.
	bool m_rotation_interpolation = true;

	void setArmorGroups(const ItemGroupList &armor_groups) override;
	const ItemGroupList &getArmorGroups() const override { return m_armor_groups; }

	// The selection box of the properties, in world units around the
	// object's position.
	bool getSelectionBox(aabb3f *toset) const override;

	ObjectProperties *accessObjectProperties() override { return &m_prop; }
	void notifyObjectPropertiesModified() override { m_properties_sent = false; }
	bool arePropertiesSent() const { return m_properties_sent; }

	// Animations: a stopped track keeps its place until it is set again.
	void setAnimation(const AnimationTrack &track, const scene::TrackAnimSpec &spec);
	// False for a missing or stopped track.
	bool getAnimation(const AnimationTrack &track, scene::TrackAnimSpec *spec) const;
	std::vector<std::pair<AnimationTrack, scene::TrackAnimSpec>> getAllAnimations() const;
	void stopAnimation(const AnimationTrack &track);
	void setAnimationSpeed(const AnimationTrack &track, f32 speed);

	void setBoneOverride(const std::string &bone, const BoneOverride &props);
	BoneOverride getBoneOverride(const std::string &bone) const;
	const std::map<std::string, BoneOverride> &getBoneOverrides() const
	{
		return m_bone_override;
	}

	// Refuses (with a warning) an attachment that would make the object
	// its own ancestor or a chain longer than ATTACHMENT_CHAIN_MAX; runs
	// the entities' attachment callbacks.
	void setAttachment(object_t parent_id, const std::string &bone, v3f position,
			v3f rotation, bool force_visible) override;
	void getAttachment(object_t *parent_id, std::string *bone, v3f *position, v3f *rotation,
			bool *force_visible) const override;
	void clearChildAttachments() override;
	void addAttachmentChild(object_t child_id) override;
	void removeAttachmentChild(object_t child_id) override;
	const std::set<object_t> &getAttachmentChildIds() const { return m_attachment_child_ids; }
	ServerActiveObject *getParent() const override;

	// Queues, reliable, what changed since it was last sent: armour
	// groups, animations, bone overrides, attachment.
	void sendOutdatedData();

	// Message builders: one active object message each.
	std::string generateSetPropertiesCommand(const ObjectProperties &prop) const;
	std::string generateUpdateArmorGroupsCommand() const;
	std::string generateUpdateAnimationCommand(const AnimationTrack &track,
			const scene::TrackAnimSpec &spec) const;
	std::string generateUpdateAnimationSpeedCommand(const AnimationTrack &track,
			f32 speed) const;
	std::string generateStopAnimationCommand(const AnimationTrack &track) const;
	std::string generateUpdateBoneOverrideCommand(const std::string &bone,
			const BoneOverride &props) const;
	std::string generateUpdateAttachmentCommand() const;
	static std::string generatePunchCommand(u16 result_hp);
	static std::string generateUpdatePositionCommand(const v3f &position, const v3f &velocity,
			const v3f &acceleration, const v3f &rotation, bool do_interpolate,
			bool is_movement_end, f32 update_interval, bool rotation_interpolation = true);
	// The data a client needs to show the object: `messages` are applied in
	// order. The count is one byte, so the first 255 travel inside and the
	// rest are queued as ordinary reliable messages of the object, which
	// reach clients right after the object itself (clients that knew it
	// already get harmless repeats).
	std::string generateClientInitData(const std::string &name, bool is_player,
			const std::vector<std::string> &messages);
	// What every object's client data starts with: its properties, armour
	// groups, animations, bone overrides and attachment.
	void appendLookMessages(std::vector<std::string> &messages) const;
	// One message per attached child still in the world.
	void appendChildMessages(std::vector<std::string> &messages, u16 protocol_version);

	// Throws ModError naming this object and the field.
	void checkFinite(const char *field, v3f value) const;
	void checkFinite(const char *field, f32 value) const;
	void checkLength(const char *field, const std::string &value) const;

protected:
	// The action line of a punch this object took: who punched whom, the HP
	// after it and the damage done.
	void logPunch(ServerActiveObject *puncher, u16 old_hp, bool handled);

	void onMarkedForRemoval() override;
	void onMarkedForDeactivation() override;

	u16 m_hp = 1;
	v3f m_rotation;
	f32 m_rotation_add_yaw = 0.0f;

	ItemGroupList m_armor_groups{{"fleshy", 100}};
	bool m_armor_groups_sent = true;

	ObjectProperties m_prop;
	bool m_properties_sent = true;

	object_t m_attachment_parent_id = 0;
	std::string m_attachment_bone;
	v3f m_attachment_position;
	v3f m_attachment_rotation;
	bool m_force_visible = false;
	bool m_attachment_sent = true;
	std::set<object_t> m_attachment_child_ids;

private:
	enum class AnimationState : u8
	{
		UP_TO_DATE,
		FULL_UPDATE,
		SPEED_UPDATE,
		// Stopped and not yet told; then kept as STOPPED_SENT.
		STOPPED,
		STOPPED_SENT,
	};
	struct TrackState
	{
		scene::TrackAnimSpec spec;
		AnimationState state = AnimationState::FULL_UPDATE;
	};
	void queueAnimationUpdate(const AnimationTrack &track, TrackState &state);
	static void writeTrack(std::string &out, const AnimationTrack &track);
	void checkTrack(const AnimationTrack &track) const;
	std::string fieldError(const char *field, const std::string &what) const;
	// Whether making parent_id this object's parent would close a loop.
	bool wouldBeOwnAncestor(object_t parent_id) const;
	// The objects from parent_id up to the top of its chain, parent_id
	// counted; the walk stops past ATTACHMENT_CHAIN_MAX.
	size_t chainDepthAbove(object_t parent_id) const;
	// The depth of the chain hanging from this object, itself counted, up
	// to at most `most`.
	size_t attachedChainDepth(size_t most) const;

	std::map<AnimationTrack, TrackState> m_animations;
	// Some track waits to be sent: spares the walk over unchanged units.
	bool m_animations_unsent = false;
	std::map<std::string, BoneOverride> m_bone_override;
	std::set<std::string> m_bone_override_unsent;
	// The attachment callback running while setAttachment is entered
	// again for this object, for the log.
	const char *m_attachment_callback = nullptr;
};
