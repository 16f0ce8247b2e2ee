#include "client/core/sscsm_controller.h"

#include <typeinfo>

#include "base/system/debug.h"
#include "client/core/sscsm_channel.h"
#include "client/core/sscsm_environment.h"

SSCSMController::SSCSMController(std::unique_ptr<SSCSMEnvironment> thread,
		std::shared_ptr<StupidChannel> channel) :
		m_thread(std::move(thread)),
		m_channel(std::move(channel))
{
}

std::unique_ptr<SSCSMController> SSCSMController::create()
{
	return create([](std::shared_ptr<StupidChannel> channel) {
		return std::make_unique<SSCSMEnvironment>(std::move(channel));
	});
}

std::unique_ptr<SSCSMController> SSCSMController::create(
		const EnvironmentFactory &make_environment)
{
	auto channel = std::make_shared<StupidChannel>();
	std::unique_ptr<SSCSMEnvironment> thread = make_environment(channel);
	thread->start();

	// Nothing is answered yet: the thread's poll stays pending until the
	// first event.
	std::unique_ptr<ISSCSMRequest> first = channel->waitForRequest();
	const ISSCSMRequest *first_raw = first.get();
	if (!first_raw || typeid(*first_raw) != typeid(SSCSMRequestPollNextEvent))
		FATAL_ERROR("First request must be pollEvent.");

	return std::unique_ptr<SSCSMController>(
			new SSCSMController(std::move(thread), std::move(channel)));
}

SSCSMController::~SSCSMController()
{
	// The thread ends on this answer to its pending poll; it asks for
	// nothing more, so there is no request to wait for.
	m_channel->postAnswer(std::make_unique<SSCSMRequestPollNextEvent::Answer>(
			std::make_unique<SSCSMEventTearDown>()));
	m_thread->stop();
	m_thread->wait();
	m_channel.reset();
	m_thread.reset();
}

void SSCSMController::runEvent(SSCSMHost *host, std::unique_ptr<ISSCSMEvent> event)
{
	SerializedSSCSMAnswer answer =
			std::make_unique<SSCSMRequestPollNextEvent::Answer>(std::move(event));
	for (;;) {
		std::unique_ptr<ISSCSMRequest> request = m_channel->exchangeB(std::move(answer));
		const ISSCSMRequest &asked = *request;
		if (typeid(asked) == typeid(SSCSMRequestPollNextEvent))
			return;
		answer = request->exec(host);
	}
}
