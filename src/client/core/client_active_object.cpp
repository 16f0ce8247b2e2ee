#include "client/core/client_active_object.h"

#include <unordered_map>

namespace
{

// The kinds by type number. Registered at start-up by the object code and
// by tests; read on the main thread only.
std::unordered_map<u8, ClientActiveObject::Factory> &object_kinds()
{
	static std::unordered_map<u8, ClientActiveObject::Factory> kinds;
	return kinds;
}

} // namespace

std::unique_ptr<ClientActiveObject> ClientActiveObject::create(u8 type, Client *client,
		ClientEnvironment *env)
{
	auto it = object_kinds().find(type);
	if (it == object_kinds().end())
		return nullptr;
	return it->second(client, env);
}

void ClientActiveObject::registerType(u8 type, Factory factory)
{
	if (factory)
		object_kinds()[type] = std::move(factory);
	else
		object_kinds().erase(type);
}
