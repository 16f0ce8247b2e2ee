// Node resolvers: waiting for registration to finish, reading names and
// lists from the backlog, fallbacks and alternatives, short backlogs,
// cancelling, cloning.
#include <gtest/gtest.h>

#include <functional>

#include "base/system/log.h"
#include "tests/support/log_capture.h"
#include "world/nodes/node_resolver.h"
#include "world/nodes/nodedef.h"

namespace
{

// Runs a script over its backlog when resolved and records the order in
// which resolvers were resolved.
class RecordingResolver : public NodeResolver
{
public:
	RecordingResolver(std::function<void(RecordingResolver &)> script = {},
			std::vector<std::string> *order = nullptr, std::string label = "") :
		m_script(std::move(script)), m_order(order), m_label(std::move(label))
	{}

	void resolveNodeNames() override
	{
		if (m_order)
			m_order->push_back(m_label);
		if (m_script)
			m_script(*this);
	}

private:
	std::function<void(RecordingResolver &)> m_script;
	std::vector<std::string> *m_order;
	std::string m_label;
};

class NodeResolverTest : public testing::Test
{
protected:
	NodeResolverTest()
	{
		for (const char *name : {"mod:a", "mod:b", "mod:c"}) {
			ContentFeatures f;
			f.name = name;
			f.groups = {{"letters", 1}};
			ndef.set(name, std::move(f));
		}
	}

	content_t id(const char *name) const { return ndef.getId(name); }

	NodeDefManager ndef;
	vxtest::LogCapture errors{LL_ERROR};
};

} // namespace

TEST_F(NodeResolverTest, ResolvedAtOnceAfterRegistrationIsComplete)
{
	ndef.setNodeRegistrationComplete(true);
	content_t got = 0;
	RecordingResolver r([&](RecordingResolver &self) {
		EXPECT_TRUE(self.getIdFromNrBacklog(&got, "", CONTENT_IGNORE));
	});
	r.m_node_names = {"mod:b"};
	ndef.pendNodeResolve(&r);
	EXPECT_TRUE(r.isResolveDone());
	EXPECT_EQ(got, id("mod:b"));
	EXPECT_TRUE(r.m_node_names.empty());
	EXPECT_FALSE(ndef.cancelNodeResolveCallback(&r));
}

TEST_F(NodeResolverTest, WaitsUntilTheCallbacksRunAndSeesLaterNodes)
{
	content_t got = 0;
	RecordingResolver r([&](RecordingResolver &self) {
		self.getIdFromNrBacklog(&got, "", CONTENT_IGNORE);
	});
	r.m_node_names = {"mod:late"};
	ndef.pendNodeResolve(&r);
	EXPECT_FALSE(r.isResolveDone());

	ContentFeatures late;
	late.name = "mod:late";
	const content_t late_id = ndef.set("mod:late", std::move(late));
	ndef.setNodeRegistrationComplete(true);
	ndef.runNodeResolveCallbacks();
	EXPECT_TRUE(r.isResolveDone());
	EXPECT_EQ(got, late_id);
	EXPECT_TRUE(r.m_node_names.empty() && r.m_list_sizes.empty());
}

TEST_F(NodeResolverTest, ListsTakeTheirOwnLengthAndExpandGroups)
{
	ndef.setNodeRegistrationComplete(true);
	std::vector<content_t> first, second;
	RecordingResolver r([&](RecordingResolver &self) {
		EXPECT_TRUE(self.getIdsFromNrBacklog(&first));
		EXPECT_TRUE(self.getIdsFromNrBacklog(&second));
	});
	r.m_node_names = {"mod:a", "mod:b", "group:letters"};
	r.m_list_sizes = {1, 2};
	ndef.pendNodeResolve(&r);
	EXPECT_EQ(first, std::vector<content_t>{id("mod:a")});
	EXPECT_EQ(second, (std::vector<content_t>{id("mod:b"), id("mod:a"), id("mod:b"), id("mod:c")}));
	EXPECT_TRUE(errors.lines().empty());
}

TEST_F(NodeResolverTest, UnknownNamesInListsAreSkippedOrRequired)
{
	ndef.setNodeRegistrationComplete(true);
	struct Case
	{
		bool all_required;
		bool answer;
		std::vector<content_t> ids;
		std::vector<std::string> errors;
	};
	const Case cases[] = {
		{false, true, {0, 2}, {}},
		{true, false, {0, 500, 2}, {"NodeResolver: failed to resolve node name 'mod:missing'."}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.all_required);
		errors.clear();
		std::vector<content_t> ids;
		bool answer = !c.answer;
		RecordingResolver r([&](RecordingResolver &self) {
			answer = self.getIdsFromNrBacklog(&ids, c.all_required, 500);
		});
		r.m_node_names = {"mod:a", "mod:missing", "group:nothing", "mod:c"};
		r.m_list_sizes = {4};
		ndef.pendNodeResolve(&r);
		EXPECT_EQ(answer, c.answer);
		EXPECT_EQ(ids, c.ids);
		EXPECT_EQ(errors.lines(), c.errors);
	}
}

TEST_F(NodeResolverTest, AlternativeNamesAndFallbacks)
{
	ndef.setNodeRegistrationComplete(true);
	struct Case
	{
		const char *name;
		const char *alt;
		bool error_on_fallback;
		bool answer;
		content_t id;
		std::vector<std::string> errors;
	};
	const Case cases[] = {
		{"mod:a", "mod:b", true, true, 0, {}},
		{"mod:missing", "mod:b", true, true, 1, {}},
		{"mod:missing", "", true, false, 300, {"NodeResolver: failed to resolve node name 'mod:missing'."}},
		{"mod:missing", "mod:gone", true, false, 300, {"NodeResolver: failed to resolve node name 'mod:gone'."}},
		{"mod:missing", "mod:gone", false, false, 300, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.name << " / " << c.alt);
		errors.clear();
		content_t got = 0;
		bool answer = !c.answer;
		RecordingResolver r([&](RecordingResolver &self) {
			answer = self.getIdFromNrBacklog(&got, c.alt, 300, c.error_on_fallback);
		});
		r.m_node_names = {c.name};
		ndef.pendNodeResolve(&r);
		EXPECT_EQ(answer, c.answer);
		EXPECT_EQ(got, c.id);
		EXPECT_EQ(errors.lines(), c.errors);
	}
}

TEST_F(NodeResolverTest, ShortBacklogsAnswerFalseWithoutReadingPastThem)
{
	ndef.setNodeRegistrationComplete(true);
	content_t third = 0;
	bool third_answer = true;
	std::vector<content_t> long_list, no_list;
	bool long_answer = true, no_list_answer = true;
	RecordingResolver r([&](RecordingResolver &self) {
		content_t ignored;
		self.getIdFromNrBacklog(&ignored, "", CONTENT_IGNORE);
		self.getIdFromNrBacklog(&ignored, "", CONTENT_IGNORE);
		third_answer = self.getIdFromNrBacklog(&third, "", 77);
	});
	r.m_node_names = {"mod:a", "mod:b"};
	ndef.pendNodeResolve(&r);
	EXPECT_FALSE(third_answer);
	EXPECT_EQ(third, 77);

	RecordingResolver lists([&](RecordingResolver &self) {
		long_answer = self.getIdsFromNrBacklog(&long_list);
		no_list_answer = self.getIdsFromNrBacklog(&no_list);
	});
	lists.m_node_names = {"mod:a", "mod:b"};
	lists.m_list_sizes = {5};
	ndef.pendNodeResolve(&lists);
	EXPECT_FALSE(long_answer);
	EXPECT_EQ(long_list, (std::vector<content_t>{0, 1}));
	EXPECT_FALSE(no_list_answer);
	EXPECT_TRUE(no_list.empty());

	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"NodeResolver: no more nodes in list",
			"NodeResolver: no more nodes in list",
			"NodeResolver: no more node lists"}));
}

TEST_F(NodeResolverTest, CancellingAndDestroyingLeaveTheWaitingList)
{
	std::vector<std::string> order;
	RecordingResolver first({}, &order, "first");
	RecordingResolver second({}, &order, "second");
	RecordingResolver third({}, &order, "third");
	auto gone = std::make_unique<RecordingResolver>(
			std::function<void(RecordingResolver &)>{}, &order, "gone");
	for (NodeResolver *r : std::initializer_list<NodeResolver *>{&first, &second, &third})
		ndef.pendNodeResolve(r);
	ndef.pendNodeResolve(gone.get());
	gone.reset();

	EXPECT_TRUE(ndef.cancelNodeResolveCallback(&first));
	EXPECT_FALSE(ndef.cancelNodeResolveCallback(&first));
	ndef.setNodeRegistrationComplete(true);
	ndef.runNodeResolveCallbacks();
	EXPECT_EQ(order, (std::vector<std::string>{"third", "second"}));
	EXPECT_FALSE(first.isResolveDone());
}

TEST_F(NodeResolverTest, HandedOverDuringTheRunResolvesAtOnce)
{
	std::vector<std::string> order;
	RecordingResolver inner({}, &order, "inner");
	RecordingResolver outer([&](RecordingResolver &) { ndef.pendNodeResolve(&inner); },
			&order, "outer");
	ndef.pendNodeResolve(&outer);
	ndef.setNodeRegistrationComplete(true);
	ndef.runNodeResolveCallbacks();
	EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
	EXPECT_TRUE(inner.isResolveDone());
}

TEST_F(NodeResolverTest, ResetAndClearForgetWaitingResolversWithoutTellingThem)
{
	for (int way = 0; way < 2; way++) {
		SCOPED_TRACE(way);
		std::vector<std::string> order;
		RecordingResolver r({}, &order, "r");
		ndef.pendNodeResolve(&r);
		if (way == 0)
			ndef.resetNodeResolveState();
		else
			ndef.clear();
		ndef.setNodeRegistrationComplete(true);
		ndef.runNodeResolveCallbacks();
		EXPECT_TRUE(order.empty());
		EXPECT_FALSE(r.isResolveDone());
		ndef.resetNodeResolveState();
	}
}

TEST_F(NodeResolverTest, ClonesCountAsResolved)
{
	ndef.setNodeRegistrationComplete(true);
	content_t got = 0;
	RecordingResolver r([&](RecordingResolver &self) {
		self.getIdFromNrBacklog(&got, "", CONTENT_IGNORE);
	});
	r.m_node_names = {"mod:c"};
	ndef.pendNodeResolve(&r);
	RecordingResolver copy;
	r.cloneTo(&copy);
	EXPECT_TRUE(copy.isResolveDone());
	EXPECT_TRUE(copy.m_node_names.empty());
}

TEST(NodeResolverDeathTest, CloningBeforeResolvingIsFatal)
{
	RecordingResolver unresolved;
	RecordingResolver copy;
	EXPECT_DEATH(
		{
			g_logger.addOutput(&stderr_output, LL_ERROR);
			unresolved.cloneTo(&copy);
		},
		"NodeResolver can only be cloned after resolving has completed");
}
