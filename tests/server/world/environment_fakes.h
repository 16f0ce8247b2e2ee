// Stand-ins for the server environment tests until the scripting layer and
// the Lua entities exist: the game's object, attachment, node and step
// callbacks recorded in one list, and a small unit of entity type with a
// name and a step that queues a message.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "world/objects/unit_sao.h"

namespace vxtest
{

class CallbackRecorder : public ServerScripting
{
public:
	CallbackRecorder() : ScriptApiBase(ScriptingType::Server) {}

	void luaentity_on_detach(u16 id, ServerActiveObject *parent) override
	{
		record("on_detach", id, parent);
		if (on_callback)
			on_callback("on_detach", id);
	}
	void luaentity_on_detach_child(u16 id, ServerActiveObject *child) override
	{
		record("on_detach_child", id, child);
		if (on_callback)
			on_callback("on_detach_child", id);
	}
	void luaentity_on_attach_child(u16 id, ServerActiveObject *child) override
	{
		record("on_attach_child", id, child);
		if (on_callback)
			on_callback("on_attach_child", id);
	}
	void addObjectReference(ServerActiveObject *obj) override
	{
		calls.push_back("addObjectReference " + std::to_string(obj->getId()));
	}
	void removeObjectReference(ServerActiveObject *obj) override
	{
		calls.push_back("removeObjectReference " + std::to_string(obj->getId()));
	}
	void node_on_construct(v3s16 p, MapNode node) override { node_call("on_construct", node); }
	void node_on_destruct(v3s16 p, MapNode node) override { node_call("on_destruct", node); }
	void node_after_destruct(v3s16 p, MapNode node) override
	{
		node_call("after_destruct", node);
	}
	bool has_on_mapblocks_changed() override { return wants_mapblocks; }

	// "name target other": the entity the callback runs for and the
	// object it is told about (0 for none).
	void record(const char *name, u16 id, ServerActiveObject *other)
	{
		calls.push_back(std::string(name) + " " + std::to_string(id) + " " +
				std::to_string(other ? other->getId() : 0));
	}
	void node_call(const char *name, MapNode node)
	{
		calls.push_back(std::string(name) + " " + std::to_string(node.getContent()));
		if (on_node_callback)
			on_node_callback(name);
	}

	std::vector<std::string> calls;
	bool wants_mapblocks = false;
	// Runs after a node callback is recorded.
	std::function<void(const std::string &callback)> on_node_callback;
	// Runs after an attachment callback is recorded.
	std::function<void(const std::string &callback, u16 id)> on_callback;
};

// A unit of the entity type: what the Lua entities will be, without Lua.
class TestUnit : public UnitSAO
{
public:
	TestUnit(IServerObjectHost *host, v3f pos, std::string name = "test:unit") :
		UnitSAO(host, pos), m_name(std::move(name))
	{}
	~TestUnit() override
	{
		if (destroyed)
			*destroyed += 1;
	}

	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	std::string getDescription() override { return "unit " + m_name; }
	std::string getEntityName() const override { return m_name; }
	void getStaticData(std::string *result) const override { *result = m_name; }
	void addedToEnvironment(u32 dtime_s) override { added = true; }
	void step(float dtime, bool send_recommended) override
	{
		steps.push_back(send_recommended);
		m_messages_out.emplace(getId(), false, "step " + std::to_string(steps.size()));
	}

	bool added = false;
	std::vector<bool> steps;
	int *destroyed = nullptr;

private:
	std::string m_name;
};

} // namespace vxtest
