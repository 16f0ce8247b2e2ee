// Sequences of object adds, removals, attachments, announced children,
// visual changes, deaths and steps, decoded from the input and sent
// through the client environment as a server's messages would arrive,
// over objects with visuals in a scene. After every step of a sequence
// the attachments must hold together:
// - an object placed below another is placed below its parent, a
//   registered object, which lists it among its children;
// - no placed chain is deeper than the limit, and each object's kept
//   height is the one a fresh count of its placed chains gives;
// - every object's visual hangs from its parent's visual when it is
//   placed there and from the scene's root otherwise, so that it is drawn.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/support/fuzz.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/objects/unit_sao.h"

namespace
{

// Few enough ids that adds, removals and attachments meet the same
// objects; enough for chains past the depth limit.
constexpr u16 k_ids = 48;

class SceneHost : public ClientEnvironmentHost
{
public:
	explicit SceneHost(engine::scene::ISceneManager *smgr) : m_smgr(smgr) {}
	engine::scene::ISceneManager *getSceneManager() override { return m_smgr; }

private:
	engine::scene::ISceneManager *m_smgr;
};

struct AttachmentFuzzWorld
{
	AttachmentFuzzWorld() : game(vxtest::TestGameDef::CLIENT)
	{
		GenericCAO::registerObjectType();
		driver = engine::video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		host = std::make_unique<SceneHost>(smgr);
	}
	~AttachmentFuzzWorld()
	{
		env.reset();
		host.reset();
		smgr->drop();
		driver->drop();
	}
	// A new environment for each sequence, so that an input replays alone.
	ClientEnvironment &freshEnvironment()
	{
		env.reset();
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, host.get());
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		return *env;
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	engine::video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<SceneHost> host;
	std::unique_ptr<ClientEnvironment> env;
};

AttachmentFuzzWorld *g_attachment_world = nullptr;

void drop_attachment_world()
{
	delete g_attachment_world;
	g_attachment_world = nullptr;
}

// The input's bytes one at a time; zeros once it is used up.
class ByteReader
{
public:
	ByteReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
	bool more() const { return m_at < m_size; }
	u8 next() { return m_at < m_size ? m_data[m_at++] : 0; }
	u16 id() { return (u16)(1 + next() % k_ids); }
	// 0 (no parent) or an id.
	u16 parentId() { return (u16)(next() % (k_ids + 1)); }

private:
	const uint8_t *m_data;
	size_t m_size;
	size_t m_at = 0;
};

std::string visual_message(u8 choice)
{
	static const ObjectVisual visuals[] = {OBJECTVISUAL_SPRITE, OBJECTVISUAL_CUBE,
			OBJECTVISUAL_UPRIGHT_SPRITE};
	ObjectProperties prop;
	prop.visual = visuals[choice % 3];
	return vxtest::properties_message(prop);
}

std::string spawn_infant_message(u16 child)
{
	return vxtest::ObjectBytes()
			.u8(GenericCAO::CMD_SPAWN_INFANT)
			.u16(child)
			.u8(ACTIVEOBJECT_TYPE_GENERIC)
			.str();
}

void apply_one(ClientEnvironment &env, ByteReader &in)
{
	const u8 op = in.next() % 8;
	const u16 id = in.id();
	switch (op) {
	case 0: {
		// Added as servers add objects: the visual, where it is attached,
		// maybe a child announced; an id the client has is a duplicate.
		// An object may be the local player's own, which rides and is
		// ridden like any other but is never removed; its init data may
		// name another id than the message.
		const u16 parent = in.parentId();
		const u8 flags = in.next();
		std::vector<std::string> messages{visual_message(flags)};
		if (flags & 4)
			messages.push_back(vxtest::attachment_message(parent, v3f(0, 1, 0)));
		if (flags & 8)
			messages.push_back(spawn_infant_message(in.id()));
		const bool own = flags & 16;
		const u16 sent_id = flags & 32 ? in.parentId() : id;
		env.addActiveObject(flags & 64 ? 0 : id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data(own ? "me" : "fuzz:thing", own, sent_id,
						v3f(id * 10.0f, 20, 0), v3f(0, 0, 0), 10, messages));
		break;
	}
	case 1:
		env.removeActiveObject(id);
		break;
	case 2:
		env.processActiveObjectMessage(id,
				vxtest::attachment_message(in.parentId(), v3f(0, 1, 0), in.next() & 1));
		break;
	case 3:
		env.processActiveObjectMessage(id, visual_message(in.next()));
		break;
	case 4: {
		// A run of attachments, each object to the next or the one
		// before: chains long enough to meet the depth limit.
		const u8 how = in.next();
		const u16 length = (u16)(how % 40);
		for (u16 i = 0; i < length; i++) {
			const u16 a = (u16)(1 + (id + i - 1) % k_ids), b = (u16)(1 + (id + i) % k_ids);
			env.processActiveObjectMessage(how & 0x80 ? b : a,
					vxtest::attachment_message(how & 0x80 ? a : b, v3f(0, 1, 0)));
		}
		break;
	}
	case 5:
		env.processActiveObjectMessage(id, spawn_infant_message(in.id()));
		break;
	case 6:
		// At 0 HP an entity leaves its parent and drops its children.
		env.processActiveObjectMessage(id, UnitSAO::generatePunchCommand(0));
		break;
	default:
		env.step(0.05f);
		break;
	}
}

const GenericCAO *object_of(ClientEnvironment &env, u16 id)
{
	return static_cast<const GenericCAO *>(env.getActiveObject(id));
}

void check_attachments(AttachmentFuzzWorld &world)
{
	ClientEnvironment &env = *world.env;
	const engine::scene::ISceneNode *root = world.smgr->getRootSceneNode();
	std::array<const GenericCAO *, k_ids + 1> objects{};
	for (u16 id = 1; id <= k_ids; id++)
		objects[id] = object_of(env, id);
	// Each placed object is below a registered parent that lists it, and
	// no placed chain is deeper than the limit (nor loops).
	std::array<size_t, k_ids + 1> depth{};
	for (u16 id = 1; id <= k_ids; id++) {
		const GenericCAO *obj = objects[id];
		if (!obj)
			continue;
		if (const GenericCAO *under = obj->placedUnder()) {
			if (object_of(env, under->getId()) != under || obj->getParent() != under ||
					!under->getAttachmentChildIds().count(id))
				abort();
		}
		depth[id] = 1;
		for (const GenericCAO *o = obj->placedUnder(); o; o = o->placedUnder())
			if (++depth[id] > ATTACHMENT_CHAIN_MAX)
				abort();
	}
	// The kept heights against a fresh count, deepest objects first.
	std::array<u16, k_ids> by_depth{};
	size_t count = 0;
	for (u16 id = 1; id <= k_ids; id++)
		if (objects[id])
			by_depth[count++] = id;
	std::sort(by_depth.begin(), by_depth.begin() + count,
			[&](u16 a, u16 b) { return depth[a] > depth[b]; });
	std::array<size_t, k_ids + 1> fresh{};
	for (size_t i = 0; i < count; i++) {
		const u16 id = by_depth[i];
		fresh[id] += 1; // the highest below it, and itself
		if (objects[id]->placedHeight() != fresh[id])
			abort();
		if (const GenericCAO *under = objects[id]->placedUnder())
			fresh[under->getId()] = std::max(fresh[under->getId()], fresh[id]);
	}
	// Each visual hangs, through its transformation node, from its
	// parent's visual when it is placed there and from the root otherwise.
	for (u16 id = 1; id <= k_ids; id++) {
		const GenericCAO *obj = objects[id];
		const engine::scene::ISceneNode *visual = obj ? obj->getSceneNode() : nullptr;
		if (!visual)
			continue;
		const GenericCAO *under = obj->placedUnder();
		const engine::scene::ISceneNode *transform = visual->getParent();
		const engine::scene::ISceneNode *target = under ? under->getSceneNode() : nullptr;
		if (!transform || transform->getParent() != (target ? target : root))
			abort();
	}
}

} // namespace

VX_FUZZ_TARGET(attachment_sequences)
{
	if (!g_attachment_world) {
		g_attachment_world = new AttachmentFuzzWorld();
		vxtest::at_fuzz_replay_end(drop_attachment_world);
		// A fuzzer run ends through exit: the world goes before the
		// settings it made lose their owners and the leak check runs.
		std::atexit(drop_attachment_world);
	}
	ClientEnvironment &env = g_attachment_world->freshEnvironment();
	ByteReader in(data, size);
	while (in.more()) {
		apply_one(env, in);
		check_attachments(*g_attachment_world);
	}
	env.step(0.05f);
	check_attachments(*g_attachment_world);
	return 0;
}
