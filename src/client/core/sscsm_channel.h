// The hand-over between the client thread and the server-sent client mods'
// thread. Exactly one of the two runs engine code at a time: the mods'
// thread posts a request and sleeps until the client has answered it; the
// client posts an answer (an event is the answer to a poll) and sleeps
// until the next request. Messages pass as objects; the answer type of each
// request is checked when it arrives.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/types.h"
#include "world/items/itemdef.h"
#include "world/nodes/mapnode.h"

struct ContentFeatures;
class IItemDefManager;
class NodeDefManager;
class ISSCSMEvent;
class SSCSMEnvironment;

// What the requests need of the client; Client implements it, tests give a
// small map and definition set of their own.
class SSCSMHost
{
public:
	virtual ~SSCSMHost() = default;
	virtual IItemDefManager *getItemDefManager() = 0;
	virtual const NodeDefManager *getNodeDefManager() = 0;
	// The reason arrives whole, "[SSCSM] " included.
	virtual void setSSCSMFatalError(const std::string &reason) = 0;
	virtual MapNode getSSCSMNode(v3s16 pos, bool *valid) = 0;
};

class ISSCSMAnswer
{
public:
	virtual ~ISSCSMAnswer() = default;
};

using SerializedSSCSMAnswer = std::unique_ptr<ISSCSMAnswer>;

class ISSCSMRequest
{
public:
	virtual ~ISSCSMRequest() = default;
	// Runs on the client thread while the mods' thread waits.
	virtual SerializedSSCSMAnswer exec(SSCSMHost *host) = 0;
};

// The answer as the request's own Answer type, or SerializationError.
template <typename Answer>
std::unique_ptr<Answer> expectSSCSMAnswer(SerializedSSCSMAnswer answer)
{
	// typeid of a plain reference: of `*answer` it would call a function.
	const ISSCSMAnswer *raw = answer.get();
	if (!raw || typeid(*raw) != typeid(Answer))
		throw SerializationError("deserializeSSCSMAnswer failed");
	return std::unique_ptr<Answer>(static_cast<Answer *>(answer.release()));
}

class SSCSMRequestPollNextEvent : public ISSCSMRequest
{
public:
	class Answer : public ISSCSMAnswer
	{
	public:
		explicit Answer(std::unique_ptr<ISSCSMEvent> event);
		~Answer() override;
		std::unique_ptr<ISSCSMEvent> next_event;
	};
	// Polls are the controller's to handle; reaching this is a broken
	// invariant.
	SerializedSSCSMAnswer exec(SSCSMHost *host) override;
};

class SSCSMRequestGetItemDefs : public ISSCSMRequest
{
public:
	class Answer : public ISSCSMAnswer
	{
	public:
		std::vector<ItemDefinition> item_defs;
		// Owned by the client's node definition manager; only valid while
		// the client waits for the event that asked.
		std::vector<const ContentFeatures *> node_defs;
	};
	SerializedSSCSMAnswer exec(SSCSMHost *host) override;
};

class SSCSMRequestSetFatalError : public ISSCSMRequest
{
public:
	class Answer : public ISSCSMAnswer
	{
	};
	explicit SSCSMRequestSetFatalError(std::string reason) : reason(std::move(reason)) {}
	SerializedSSCSMAnswer exec(SSCSMHost *host) override;
	std::string reason;
};

class SSCSMRequestGetNode : public ISSCSMRequest
{
public:
	class Answer : public ISSCSMAnswer
	{
	public:
		Answer(MapNode node, bool is_pos_ok) : node(node), is_pos_ok(is_pos_ok) {}
		MapNode node;
		bool is_pos_ok;
	};
	explicit SSCSMRequestGetNode(v3s16 pos) : pos(pos) {}
	SerializedSSCSMAnswer exec(SSCSMHost *host) override;
	v3s16 pos;
};

class StupidChannel
{
public:
	// The mods' side: posts the request, returns the client's answer.
	SerializedSSCSMAnswer exchangeA(std::unique_ptr<ISSCSMRequest> request);
	// The client's side: posts the answer, returns the next request.
	std::unique_ptr<ISSCSMRequest> exchangeB(SerializedSSCSMAnswer answer);

	// The second half of exchangeB alone: waits for a request.
	std::unique_ptr<ISSCSMRequest> waitForRequest();
	// The first half of exchangeB alone: posts an answer, waits for nothing.
	void postAnswer(SerializedSSCSMAnswer answer);

	// Tests only: sees (and may replace) every answer before the mods'
	// thread gets it. Set while the mods' thread is idle.
	std::function<void(SerializedSSCSMAnswer &)> answer_hook_for_tests;

private:
	std::mutex m_mutex;
	std::condition_variable m_cv;
	std::unique_ptr<ISSCSMRequest> m_request;
	SerializedSSCSMAnswer m_answer;
};
