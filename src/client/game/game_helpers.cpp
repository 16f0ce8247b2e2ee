#include "client/game/game_helpers.h"

#include "base/system/debug.h"

#include <stdexcept>

CaptureLogOutput::CaptureLogOutput(Logger &logger) : m_logger(logger)
{
	m_logger.addOutput(this);
}

CaptureLogOutput::~CaptureLogOutput()
{
	// Once removed, the logger (which calls outputs under its lock) can no
	// longer reach this object.
	m_logger.removeOutput(this);
}

void CaptureLogOutput::logRaw(LogLevel level, std::string_view text)
{
	LogEntry entry{level, {}, {}, std::string(text), std::string(text)};
	std::lock_guard<std::mutex> lock(m_mutex);
	m_entries.push_back(std::move(entry));
}

void CaptureLogOutput::log(LogLevel level, const std::string &line,
		const std::string &time_text, const std::string &thread_name,
		std::string_view message)
{
	// Copied outside the lock: other threads only wait for the append.
	LogEntry entry{level, time_text, thread_name, std::string(message), line};
	std::lock_guard<std::mutex> lock(m_mutex);
	m_entries.push_back(std::move(entry));
}

std::vector<LogEntry> CaptureLogOutput::takeEntries()
{
	std::vector<LogEntry> taken;
	std::lock_guard<std::mutex> lock(m_mutex);
	taken.swap(m_entries);
	return taken;
}

LambdaThread::~LambdaThread()
{
	// Owners wait for isRunning() to turn false; one that did not has a
	// fault worth a line, and still must not leave the body running.
	if (isRunning())
		errorstream << "Thread \"" << getName()
				<< "\" is destroyed while it runs; waiting for it to end" << std::endl;
	wait();
}

void *LambdaThread::run()
{
	try {
		// An empty task throws std::bad_function_call, kept like any other.
		m_task();
	} catch (...) {
		m_stored_exception = std::current_exception();
	}
	return nullptr;
}

void LambdaThread::rethrow()
{
	// The stored exception is written by the running body.
	sanity_check(!isRunning());
	if (m_stored_exception)
		std::rethrow_exception(m_stored_exception);
}

std::unique_ptr<LambdaThread> runInThread(std::function<void()> task, const std::string &name)
{
	auto thread = std::make_unique<LambdaThread>(name);
	thread->setTask(std::move(task));
	if (!thread->start())
		throw std::runtime_error("Could not start thread \"" + name + "\"");
	return thread;
}

PausedNode::PausedNode(engine::scene::AnimatedMeshSceneNode *node) : node(node)
{
	node->grab();
	for (auto &[index, track] : node->getTracks()) {
		tracks.push_back(Track{index, track.speed});
		track.speed = 0.0f;
	}
}

PausedNode::~PausedNode()
{
	if (node)
		node->drop();
}

PausedNode::PausedNode(PausedNode &&other) noexcept :
		node(other.node), tracks(std::move(other.tracks))
{
	other.node = nullptr;
}

void PausedNode::restore()
{
	// A removed node is kept alive only by this record; nobody draws it.
	if (!node || !node->getParent())
		return;
	engine::scene::AnimSpec &playing = node->getTracks();
	for (const Track &track : tracks) {
		auto it = playing.find(track.track_index);
		if (it != playing.end())
			it->second.speed = track.frames_per_second;
	}
}
