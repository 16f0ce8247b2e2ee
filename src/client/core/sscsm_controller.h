// The client's end of the server-sent client mods' thread: starts it, hands
// it one event at a time and serves its requests until it asks for the
// next event, and tears it down without waiting for it to ask.
#pragma once

#include <functional>
#include <memory>

#include "client/core/sscsm_events.h"

class SSCSMEnvironment;
class StupidChannel;

class SSCSMController : public SSCSMEventSink
{
public:
	// The thread is running and waiting for its first event. A first
	// request other than a poll ends the process.
	static std::unique_ptr<SSCSMController> create();
	// The same with a thread of the caller's making (tests).
	using EnvironmentFactory =
			std::function<std::unique_ptr<SSCSMEnvironment>(std::shared_ptr<StupidChannel>)>;
	static std::unique_ptr<SSCSMController> create(const EnvironmentFactory &make_environment);
	~SSCSMController() override;
	SSCSMController(const SSCSMController &) = delete;
	SSCSMController &operator=(const SSCSMController &) = delete;

	void runEvent(SSCSMHost *host, std::unique_ptr<ISSCSMEvent> event) override;

	// Tests only: the channel, to watch or swap what crosses it.
	StupidChannel &channelForTests() { return *m_channel; }
	SSCSMEnvironment &environmentForTests() { return *m_thread; }

private:
	SSCSMController(std::unique_ptr<SSCSMEnvironment> thread,
			std::shared_ptr<StupidChannel> channel);

	std::unique_ptr<SSCSMEnvironment> m_thread;
	std::shared_ptr<StupidChannel> m_channel;
};
