#include "world/nodes/node_resolver.h"

#include <algorithm>

#include "base/system/debug.h"
#include "base/system/log.h"
#include "world/nodes/nodedef.h"

// Room for the names of a typical ore or decoration without growing.
static constexpr size_t BACKLOG_NAMES_RESERVE = 16;
static constexpr size_t BACKLOG_LISTS_RESERVE = 4;

NodeResolver::NodeResolver()
{
	reset();
}

NodeResolver::~NodeResolver()
{
	if (!m_resolve_done && m_ndef)
		m_ndef->cancelNodeResolveCallback(this);
}

void NodeResolver::reset(bool resolve_done)
{
	m_node_names.clear();
	m_node_names.reserve(BACKLOG_NAMES_RESERVE);
	m_list_sizes.clear();
	m_list_sizes.reserve(BACKLOG_LISTS_RESERVE);
	m_name_pos = 0;
	m_list_pos = 0;
	m_resolve_done = resolve_done;
}

void NodeResolver::cloneTo(NodeResolver *res) const
{
	FATAL_ERROR_IF(!m_resolve_done,
			"NodeResolver can only be cloned after resolving has completed");
	// The backlog is empty by now; nothing of it is copied.
	res->m_ndef = m_ndef;
	res->m_resolve_done = true;
}

void NodeResolver::resolveNow()
{
	m_name_pos = 0;
	m_list_pos = 0;
	resolveNodeNames();
	m_resolve_done = true;
	m_node_names.clear();
	m_list_sizes.clear();
}

bool NodeResolver::getIdFromNrBacklog(content_t *result_out,
		const std::string &node_alt, content_t c_fallback, bool error_on_fallback)
{
	if (m_name_pos >= m_node_names.size()) {
		*result_out = c_fallback;
		errorstream << "NodeResolver: no more nodes in list" << std::endl;
		return false;
	}

	std::string name = m_node_names[m_name_pos++];
	content_t c;
	if (m_ndef->getId(name, c)) {
		*result_out = c;
		return true;
	}
	if (!node_alt.empty()) {
		name = node_alt;
		if (m_ndef->getId(name, c)) {
			*result_out = c;
			return true;
		}
	}

	*result_out = c_fallback;
	if (error_on_fallback) {
		errorstream << "NodeResolver: failed to resolve node name '" << name
				<< "'." << std::endl;
	}
	return false;
}

bool NodeResolver::getIdsFromNrBacklog(std::vector<content_t> *result_out,
		bool all_required, content_t c_fallback)
{
	if (m_list_pos >= m_list_sizes.size()) {
		errorstream << "NodeResolver: no more node lists" << std::endl;
		return false;
	}

	bool success = true;
	const size_t length = m_list_sizes[m_list_pos++];
	for (size_t i = 0; i < length; i++) {
		if (m_name_pos >= m_node_names.size()) {
			errorstream << "NodeResolver: no more nodes in list" << std::endl;
			return false;
		}

		const std::string &name = m_node_names[m_name_pos++];
		if (name.size() > 5 && name.compare(0, 6, "group:") == 0) {
			m_ndef->getIds(name, *result_out);
			continue;
		}
		content_t c;
		if (m_ndef->getId(name, c)) {
			result_out->push_back(c);
		} else if (all_required) {
			errorstream << "NodeResolver: failed to resolve node name '" << name
					<< "'." << std::endl;
			result_out->push_back(c_fallback);
			success = false;
		}
	}
	return success;
}

/*
	The manager's side: resolvers waiting for registration to finish
*/

void NodeDefManager::pendNodeResolve(NodeResolver *nr) const
{
	nr->m_ndef = this;
	if (m_registration_done)
		nr->resolveNow();
	else
		m_pending_resolvers.push_back(nr);
}

bool NodeDefManager::cancelNodeResolveCallback(NodeResolver *nr) const
{
	auto i = std::find(m_pending_resolvers.begin(), m_pending_resolvers.end(), nr);
	if (i == m_pending_resolvers.end())
		return false;
	// The order of the waiting list does not matter.
	*i = m_pending_resolvers.back();
	m_pending_resolvers.pop_back();
	return true;
}

void NodeDefManager::runNodeResolveCallbacks() const
{
	// Registration is complete by now, so resolvers handed over from
	// inside resolveNodeNames resolve at once instead of joining the list.
	for (NodeResolver *nr : m_pending_resolvers)
		nr->resolveNow();
	m_pending_resolvers.clear();
}

void NodeDefManager::resetNodeResolveState()
{
	m_registration_done = false;
	m_pending_resolvers.clear();
}
