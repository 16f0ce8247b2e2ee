#include "client/core/client_active_object.h"

#include <unordered_map>

#include "base/system/log.h"

namespace
{

// The kinds by type number. Registered at start-up by the object code and
// by tests; read on the main thread only.
std::unordered_map<u16, ClientActiveObject::Factory> &object_kinds()
{
	static std::unordered_map<u16, ClientActiveObject::Factory> kinds;
	return kinds;
}

} // namespace

const std::unordered_set<object_t> &ClientActiveObject::getAttachmentChildIds() const
{
	static const std::unordered_set<object_t> none;
	return none;
}

std::unique_ptr<ClientActiveObject> ClientActiveObject::create(ActiveObjectType type,
		Client *client, ClientEnvironment *env)
{
	auto it = object_kinds().find(type);
	if (it == object_kinds().end()) {
		warningstream << "ClientActiveObject: No factory for type=" << (int)type << std::endl;
		return nullptr;
	}
	return it->second(client, env);
}

void ClientActiveObject::registerType(u16 type, Factory factory)
{
	if (factory)
		object_kinds().emplace(type, std::move(factory));
}
