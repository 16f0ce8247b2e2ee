// The game event bus: who hears an event, in what order, and that every
// event is freed exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/game_events.h"

namespace
{

// Records every delivery as "<listener name>:<event type>".
struct GameEventListener
{
	std::string name;
	std::vector<std::string> *heard;
};

void record_game_event(ZmEvent *event, void *data)
{
	auto *listener = static_cast<GameEventListener *>(data);
	listener->heard->push_back(listener->name + ":" +
			std::to_string(static_cast<unsigned int>(event->getType())));
}

void other_game_event_callback(ZmEvent *event, void *data)
{
	record_game_event(event, data);
}

// Counts its own destruction, so a leak or a double delete shows.
class CountedGameEvent : public SimpleTriggerEvent
{
public:
	CountedGameEvent(Type type, int *deletions) : SimpleTriggerEvent(type), m_deletions(deletions) {}
	~CountedGameEvent() override { ++*m_deletions; }

private:
	int *m_deletions;
};

} // namespace

TEST(GameEventBus, DeliveryAndDeregistrationTable)
{
	struct BusCase
	{
		const char *what;
		// Registrations a, b, c of record_game_event and o of the other
		// callback, then the deregistrations, all on PLAYER_JUMP.
		std::vector<char> registered;
		std::vector<std::pair<char, bool>> deregistered; // listener, with data
		std::vector<std::string> expected;
	};
	const std::vector<BusCase> cases = {
		{"no callbacks", {}, {}, {}},
		{"registration order", {'a', 'b', 'c'}, {}, {"a:6", "b:6", "c:6"}},
		{"twice registered, twice called", {'a', 'a'}, {}, {"a:6", "a:6"}},
		{"one dereg removes both copies", {'a', 'b', 'a'}, {{'a', true}}, {"b:6"}},
		{"non-null data removes only that data", {'a', 'b', 'c'}, {{'b', true}}, {"a:6", "c:6"}},
		{"null data removes the callback whatever its data", {'a', 'o', 'b'}, {{'a', false}}, {"o:6"}},
		{"order kept after removals", {'a', 'b', 'c', 'o'}, {{'a', true}, {'c', true}}, {"b:6", "o:6"}},
		{"dereg of an unknown pair changes nothing", {'a'}, {{'b', true}}, {"a:6"}},
		{"dereg of an empty list", {}, {{'a', false}}, {}},
	};
	for (const BusCase &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<std::string> heard;
		GameEventListener a{"a", &heard}, b{"b", &heard}, cl{"c", &heard}, o{"o", &heard};
		auto listener = [&](char which) -> GameEventListener * {
			switch (which) {
			case 'a': return &a;
			case 'b': return &b;
			case 'c': return &cl;
			default: return &o;
			}
		};
		EventManager bus;
		for (char r : c.registered)
			bus.reg(GAME_EVENT_PLAYER_JUMP,
					r == 'o' ? other_game_event_callback : record_game_event, listener(r));
		for (auto [d, with_data] : c.deregistered)
			bus.dereg(GAME_EVENT_PLAYER_JUMP, record_game_event,
					with_data ? listener(d) : nullptr);
		int deletions = 0;
		bus.put(new CountedGameEvent(GAME_EVENT_PLAYER_JUMP, &deletions));
		EXPECT_EQ(heard, c.expected);
		EXPECT_EQ(deletions, 1);
	}
}

TEST(GameEventBus, OnlyTheEventsTypeIsCalledAndDugNodeArrivesWhole)
{
	EventManager bus;
	std::vector<std::string> heard;
	GameEventListener dig{"dig", &heard}, jump{"jump", &heard};
	bus.reg(GAME_EVENT_NODE_DUG, record_game_event, &dig);
	bus.reg(GAME_EVENT_PLAYER_JUMP, record_game_event, &jump);

	v3s16 seen_position;
	content_t seen_content = 0;
	struct DugProbe
	{
		v3s16 *position;
		content_t *content;
	} probe{&seen_position, &seen_content};
	bus.reg(GAME_EVENT_NODE_DUG, [](ZmEvent *event, void *data) {
		auto *p = static_cast<DugProbe *>(data);
		auto *dug = static_cast<NodeDugEvent *>(event);
		*p->position = dug->position;
		*p->content = dug->node.getContent();
	}, &probe);

	bus.put(new NodeDugEvent(v3s16(1, -2, 300), MapNode(42)));
	bus.put(new SimpleTriggerEvent(GAME_EVENT_CAMERA_PUNCH_LEFT));
	EXPECT_EQ(heard, std::vector<std::string>{"dig:5"});
	EXPECT_EQ(seen_position, v3s16(1, -2, 300));
	EXPECT_EQ(seen_content, 42);
}

// A callback that changes the lists during delivery would invalidate the
// loop delivering to it: the change is refused and delivery carries on.
TEST(GameEventBus, RegistrationChangesDuringDeliveryAreRefused)
{
	struct Reentrant
	{
		EventManager *bus;
		int calls = 0;
		int later_calls = 0;
	};
	static auto later = [](ZmEvent *, void *data) { ++static_cast<Reentrant *>(data)->later_calls; };
	static auto changer = [](ZmEvent *, void *data) {
		auto *r = static_cast<Reentrant *>(data);
		++r->calls;
		for (int i = 0; i < 100; ++i)
			r->bus->reg(GAME_EVENT_PLAYER_DAMAGE, later, r);
		r->bus->dereg(GAME_EVENT_PLAYER_DAMAGE, nullptr, nullptr);
	};
	EventManager bus;
	Reentrant state{&bus};
	bus.reg(GAME_EVENT_PLAYER_DAMAGE, changer, &state);
	bus.reg(GAME_EVENT_PLAYER_DAMAGE, changer, &state);
	bus.put(new SimpleTriggerEvent(GAME_EVENT_PLAYER_DAMAGE));
	bus.put(new SimpleTriggerEvent(GAME_EVENT_PLAYER_DAMAGE));
	EXPECT_EQ(state.calls, 4);
	EXPECT_EQ(state.later_calls, 0);

	// Outside delivery the bus takes changes again.
	bus.dereg(GAME_EVENT_PLAYER_DAMAGE, changer, nullptr);
	bus.reg(GAME_EVENT_PLAYER_DAMAGE, later, &state);
	bus.put(new SimpleTriggerEvent(GAME_EVENT_PLAYER_DAMAGE));
	EXPECT_EQ(state.calls, 4);
	EXPECT_EQ(state.later_calls, 1);
}
