#include "client/core/sscsm_channel.h"

#include "base/system/debug.h"
#include "client/core/sscsm_events.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

SSCSMRequestPollNextEvent::Answer::Answer(std::unique_ptr<ISSCSMEvent> event) :
		next_event(std::move(event))
{
}

SSCSMRequestPollNextEvent::Answer::~Answer() = default;

SerializedSSCSMAnswer SSCSMRequestPollNextEvent::exec(SSCSMHost *)
{
	FATAL_ERROR("SSCSMRequestPollNextEvent needs to be handled by SSCSMControler::runEvent()");
}

SerializedSSCSMAnswer SSCSMRequestGetItemDefs::exec(SSCSMHost *host)
{
	auto answer = std::make_unique<Answer>();
	host->getItemDefManager()->getDefinitions(answer->item_defs);
	const NodeDefManager *ndef = host->getNodeDefManager();
	const size_t count = ndef->featureCount();
	answer->node_defs.reserve(count);
	for (size_t id = 0; id < count; ++id)
		answer->node_defs.push_back(&ndef->get((content_t)id));
	return answer;
}

SerializedSSCSMAnswer SSCSMRequestSetFatalError::exec(SSCSMHost *host)
{
	host->setSSCSMFatalError("[SSCSM] " + reason);
	return std::make_unique<Answer>();
}

SerializedSSCSMAnswer SSCSMRequestGetNode::exec(SSCSMHost *host)
{
	bool valid = false;
	const MapNode node = host->getSSCSMNode(pos, &valid);
	return std::make_unique<Answer>(node, valid);
}

SerializedSSCSMAnswer StupidChannel::exchangeA(std::unique_ptr<ISSCSMRequest> request)
{
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_request = std::move(request);
	}
	m_cv.notify_one();
	std::unique_lock<std::mutex> lock(m_mutex);
	m_cv.wait(lock, [this] { return m_answer != nullptr; });
	return std::move(m_answer);
}

std::unique_ptr<ISSCSMRequest> StupidChannel::exchangeB(SerializedSSCSMAnswer answer)
{
	postAnswer(std::move(answer));
	return waitForRequest();
}

void StupidChannel::postAnswer(SerializedSSCSMAnswer answer)
{
	if (answer_hook_for_tests)
		answer_hook_for_tests(answer);
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_answer = std::move(answer);
	}
	m_cv.notify_one();
}

std::unique_ptr<ISSCSMRequest> StupidChannel::waitForRequest()
{
	std::unique_lock<std::mutex> lock(m_mutex);
	m_cv.wait(lock, [this] { return m_request != nullptr; });
	return std::move(m_request);
}
