#include "client/core/game_events.h"

#include "base/system/log.h"

#include <algorithm>
#include <memory>

void EventManager::put(ZmEvent *event)
{
	if (!event)
		return;
	// Owned from here on, whatever a callback throws.
	std::unique_ptr<ZmEvent> owned(event);
	const unsigned int type = owned->getType();
	if (type >= m_type_lists.size()) {
		errorstream << "Game event of unknown type " << type << " dropped" << std::endl;
		return;
	}
	struct DeliveryDepth
	{
		unsigned int &depth;
		explicit DeliveryDepth(unsigned int &d) : depth(d) { ++depth; }
		~DeliveryDepth() { --depth; }
	} delivering(m_delivering);
	for (const FuncSpec &spec : m_type_lists[type])
		spec.callback(owned.get(), spec.data);
}

bool EventManager::refuseChange(ZmEvent::Type type, const char *what) const
{
	if (type >= m_type_lists.size()) {
		errorstream << "Game event bus: " << what << " for unknown type "
				<< static_cast<unsigned int>(type) << " refused" << std::endl;
		return true;
	}
	if (m_delivering > 0) {
		errorstream << "Game event bus: " << what
				<< " from a callback during delivery refused" << std::endl;
		return true;
	}
	return false;
}

void EventManager::reg(ZmEvent::Type type, GameEventCallback callback, void *data)
{
	if (refuseChange(type, "registration"))
		return;
	m_type_lists[type].push_back(FuncSpec{callback, data});
}

void EventManager::dereg(ZmEvent::Type type, GameEventCallback callback, void *data)
{
	if (refuseChange(type, "deregistration"))
		return;
	Dest &list = m_type_lists[type];
	std::erase_if(list, [&](const FuncSpec &spec) {
		return spec.callback == callback && (data == nullptr || spec.data == data);
	});
}
