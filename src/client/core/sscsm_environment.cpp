#include "client/core/sscsm_environment.h"

#include <exception>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/sscsm_events.h"
#include "client/core/sscsm_scripting.h"
#include "script/lua/mod_vfs.h"

SSCSMEnvironment::SSCSMEnvironment(std::shared_ptr<StupidChannel> channel) :
		Thread("SSCSMEnvironment-thread"),
		m_channel(std::move(channel)),
		m_vfs(std::make_unique<ModVFS>())
{
	// The state reaches the file table through the environment, so the
	// table exists before the state is built.
	m_script = std::make_unique<SSCSMScripting>(this);
}

SSCSMEnvironment::~SSCSMEnvironment()
{
	// The state's loaders read the file table: the state goes first.
	m_script.reset();
	m_vfs.reset();
}

void *SSCSMEnvironment::run()
{
	for (;;) {
		auto answer = expectSSCSMAnswer<SSCSMRequestPollNextEvent::Answer>(
				exchange(std::make_unique<SSCSMRequestPollNextEvent>()));
		std::unique_ptr<ISSCSMEvent> event = std::move(answer->next_event);
		answer.reset();
		const ISSCSMEvent *raw = event.get();
		if (!raw || typeid(*raw) == typeid(SSCSMEventTearDown))
			return nullptr;
		runOneEvent(*event);
	}
}

void SSCSMEnvironment::runOneEvent(ISSCSMEvent &event)
{
	// Any escape here would end the thread, and with it the process: every
	// failure of the mods becomes the client's fatal error instead, and
	// the thread goes on polling. A wrong answer type is an engine fault
	// and is left to end the process.
	std::string reason;
	try {
		event.exec(this);
		return;
	} catch (SerializationError &) {
		throw;
	} catch (LuaError &e) {
		reason = std::string("Lua error: ") + e.what();
	} catch (ModError &e) {
		reason = std::string("Mod error: ") + e.what();
	} catch (std::exception &e) {
		reason = std::string("Error: ") + e.what();
	}
	errorstream << "SSCSMEnvironment-thread: " << reason << std::endl;
	setFatalError(reason);
}

SerializedSSCSMAnswer SSCSMEnvironment::exchange(std::unique_ptr<ISSCSMRequest> request)
{
	return m_channel->exchangeA(std::move(request));
}

void SSCSMEnvironment::setFatalError(const std::string &reason)
{
	expectSSCSMAnswer<SSCSMRequestSetFatalError::Answer>(
			exchange(std::make_unique<SSCSMRequestSetFatalError>(reason)));
}

void SSCSMEnvironment::updateVFSFiles(std::vector<std::pair<std::string, std::string>> &&files)
{
	for (auto &[name, content] : files) {
		if (!m_vfs->getModFile(name))
			m_vfs->addFile(name, std::move(content));
	}
}
