// The scene node base: transforms against an independent Python model, the
// tree's reference counts through add, move, remove, clone and teardown,
// the animate walk (also while nodes leave it), box corners, and the two
// simple node classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <vector>

#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/IDummyTransformationSceneNode.h"
#include "tests/engine/scene/scene_test_nodes.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"

using namespace scenetest;

namespace
{

constexpr f32 k_node_nan = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 k_node_inf = std::numeric_limits<f32>::infinity();

// Node chains (position, rotation, scale per node) and the last node's
// absolute matrix, from tests/tools/scene_model.py.
TEST(SceneNodeTransform, AbsoluteMatricesMatchModel)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/scene_model.py", "transforms"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::istringstream lines(r.out);
	std::string line;
	int chains = 0;
	while (std::getline(lines, line)) {
		std::istringstream in(line);
		int count = 0;
		in >> count;
		ASSERT_GT(count, 0);
		NodeCensus census;
		RecordingSceneManager manager;
		ISceneNode *parent = nullptr;
		CountingNode *first = nullptr;
		CountingNode *last = nullptr;
		for (int i = 0; i < count; ++i) {
			f32 v[9];
			for (f32 &x : v)
				in >> x;
			last = new CountingNode(parent, &manager, &census, i, v3(v[0], v[1], v[2]),
					v3(v[3], v[4], v[5]), v3(v[6], v[7], v[8]));
			if (parent)
				last->drop();
			else
				first = last;
			parent = last;
		}
		// Moving the root afterwards and animating brings every level up
		// to date again.
		const v3 rootPosition = first->getPosition();
		first->setPosition(v3(9, 9, 9));
		first->OnAnimate(0);
		first->setPosition(rootPosition);
		first->OnAnimate(0);

		SCOPED_TRACE(line);
		const core::matrix4 &m = last->getAbsoluteTransformation();
		for (u32 e = 0; e < 16; ++e) {
			double want = 0;
			in >> want;
			EXPECT_NEAR(m[e], want, 1e-5 * std::max(1.0, std::fabs(want))) << "element " << e;
		}
		first->drop();
		EXPECT_EQ(census.alive(), 0);
		++chains;
	}
	EXPECT_EQ(chains, 7);
}

TEST(SceneNodeTransform, UnitScaleSkipsTheScaleProduct)
{
	RecordingSceneManager manager;
	NodeCensus census;
	// An infinite position spreads NaN through every element a scale
	// product touches (inf x 0), so a skipped product is visible.
	CountingNode unit(nullptr, &manager, &census, 0, v3(k_node_inf, 0, 0), v3(0, 0, 0), v3(1, 1, 1));
	EXPECT_EQ(unit.getAbsoluteTransformation()[0], 1.0f);
	EXPECT_EQ(unit.getAbsoluteTransformation()[10], 1.0f);

	CountingNode almost(nullptr, &manager, &census, 0, v3(k_node_inf, 0, 0), v3(0, 0, 0),
			v3(1, 1, 1.0000001f));
	EXPECT_TRUE(std::isnan(almost.getAbsoluteTransformation()[0]));

	CountingNode scaled(nullptr, &manager, &census, 0, v3(0, 0, 0), v3(0, 0, 0), v3(1, 1, 1.0000001f));
	EXPECT_EQ(scaled.getAbsoluteTransformation()[10], 1.0000001f);
	EXPECT_NE(scaled.getAbsoluteTransformation()[10], 1.0f);
}

TEST(SceneNodeTransform, QuarterTurnAboutYMapsXToMinusZ)
{
	NodeCensus census;
	CountingNode node(nullptr, nullptr, &census, 0, v3(0, 0, 0), v3(0, 90, 0));
	v3 p;
	node.getAbsoluteTransformation().transformVect(p, v3(1, 0, 0));
	EXPECT_NEAR(p.X, 0, 1e-6);
	EXPECT_NEAR(p.Y, 0, 1e-6);
	EXPECT_NEAR(p.Z, -1, 1e-6);
	EXPECT_EQ(node.getAbsoluteTransformation()[2], -std::sin(90 * 0.017453292f));
}

struct DegenerateTransformCase
{
	const char *what;
	v3 position, rotation, scale;
	bool translationNaN;
	bool rotationNaN;
};

// No trap, every element defined: NaN only where a NaN input reaches it.
TEST(SceneNodeTransform, DegenerateInputsGiveDefinedMatrices)
{
	const DegenerateTransformCase cases[] = {
			{"zero scale", v3(1, 2, 3), v3(10, 20, 30), v3(0, 0, 0), false, false},
			{"NaN position", v3(k_node_nan, 0, 0), v3(0, 0, 0), v3(1, 1, 1), true, false},
			{"infinite position", v3(0, k_node_inf, 0), v3(0, 0, 0), v3(1, 1, 1), false, false},
			{"huge rotation", v3(0, 0, 0), v3(1e30f, -1e30f, 1e30f), v3(1, 1, 1), false, false},
			{"NaN rotation", v3(0, 0, 0), v3(0, k_node_nan, 0), v3(1, 1, 1), false, true},
			{"infinite rotation", v3(0, 0, 0), v3(k_node_inf, 0, 0), v3(1, 1, 1), false, true},
	};
	for (const DegenerateTransformCase &c : cases) {
		SCOPED_TRACE(c.what);
		NodeCensus census;
		CountingNode parent(nullptr, nullptr, &census, 0, c.position, c.rotation, c.scale);
		CountingNode *child = CountingNode::under(&parent, &census);
		parent.OnAnimate(0);
		const core::matrix4 &m = parent.getAbsoluteTransformation();
		bool anyNaN = false;
		for (u32 e = 0; e < 16; ++e)
			anyNaN = anyNaN || std::isnan(m[e]);
		EXPECT_EQ(anyNaN, c.translationNaN || c.rotationNaN);
		EXPECT_EQ(std::isnan(m[12]), c.translationNaN);
		EXPECT_EQ(m[15], 1.0f);
		// A singular parent makes the child's matrix singular, not invalid.
		core::matrix4 inverse;
		if (c.scale == v3(0, 0, 0)) {
			EXPECT_FALSE(child->getAbsoluteTransformation().getInverse(inverse));
		}
	}
}

TEST(SceneNodeTree, AddingToAnotherParentMovesTheNode)
{
	NodeCensus census;
	RecordingSceneManager first, second;
	CountingNode *a = new CountingNode(nullptr, &first, &census);
	CountingNode *b = new CountingNode(nullptr, &second, &census);
	CountingNode *child = CountingNode::under(a, &census);
	CountingNode *grandchild = CountingNode::under(child, &census);
	const s32 count = child->getReferenceCount();
	EXPECT_EQ(count, 1);

	b->addChild(child);
	EXPECT_FALSE(child->isChildOf(a));
	EXPECT_TRUE(child->isChildOf(b));
	EXPECT_TRUE(a->getChildren().empty());
	EXPECT_EQ(child->getParent(), b);
	EXPECT_EQ(child->getReferenceCount(), count);
	EXPECT_EQ(child->getSceneManager(), &second);
	EXPECT_EQ(grandchild->getSceneManager(), &second);

	// setParent does the same through the node itself.
	child->setParent(a);
	EXPECT_TRUE(child->isChildOf(a));
	EXPECT_TRUE(b->getChildren().empty());
	EXPECT_EQ(child->getReferenceCount(), count);
	EXPECT_EQ(grandchild->getSceneManager(), &first);

	a->drop();
	b->drop();
	EXPECT_EQ(census.alive(), 0);
}

// Setting the parent a node already has changes nothing: the node keeps
// its place among its siblings and its references.
TEST(SceneNodeTree, SettingTheParentANodeHasKeepsItsPlace)
{
	NodeCensus census;
	CountingNode parent(nullptr, nullptr, &census);
	CountingNode *first = CountingNode::under(&parent, &census);
	CountingNode *middle = CountingNode::under(&parent, &census);
	CountingNode *last = CountingNode::under(&parent, &census);
	middle->setParent(&parent);
	const std::vector<ISceneNode *> order(parent.getChildren().begin(), parent.getChildren().end());
	EXPECT_EQ(order, (std::vector<ISceneNode *>{first, middle, last}));
	EXPECT_EQ(middle->getReferenceCount(), 1);
	EXPECT_EQ(middle->getParent(), &parent);
}

TEST(SceneNodeTree, RemovingAnotherParentsChildChangesNothing)
{
	NodeCensus census;
	CountingNode a(nullptr, nullptr, &census), b(nullptr, nullptr, &census);
	CountingNode *child = CountingNode::under(&a, &census);
	CountingNode *other = CountingNode::under(&b, &census);
	EXPECT_FALSE(b.removeChild(child));
	EXPECT_FALSE(b.removeChild(nullptr));
	EXPECT_FALSE(b.removeChild(&b));
	EXPECT_TRUE(child->isChildOf(&a));
	EXPECT_EQ(a.getChildren().size(), 1u);
	EXPECT_EQ(b.getChildren().size(), 1u);
	EXPECT_EQ(child->getReferenceCount(), 1);

	// Null, the node itself, and a parentless remove do nothing.
	a.addChild(nullptr);
	a.addChild(&a);
	EXPECT_EQ(a.getChildren().size(), 1u);
	EXPECT_EQ(a.getParent(), nullptr);
	a.remove();
	EXPECT_EQ(a.getReferenceCount(), 1);

	EXPECT_TRUE(b.removeChild(other));
	EXPECT_TRUE(b.getChildren().empty());
	EXPECT_EQ(census.destroyed, 1);
}

TEST(SceneNodeTree, RemoveAllAndTeardownFreeEveryNode)
{
	NodeCensus census;
	CountingNode *root = new CountingNode(nullptr, nullptr, &census);
	for (int i = 0; i < 3; ++i) {
		CountingNode *child = CountingNode::under(root, &census, i);
		for (int j = 0; j < 4; ++j)
			CountingNode::under(child, &census, 10 * i + j);
	}
	CountingNode *kept = static_cast<CountingNode *>(root->getChildren().front());
	kept->grab();
	EXPECT_EQ(census.alive(), 16);
	root->removeAll();
	EXPECT_TRUE(root->getChildren().empty());
	// The kept child survives with its own subtree and no parent.
	EXPECT_EQ(census.alive(), 1 + 1 + 4);
	EXPECT_EQ(kept->getParent(), nullptr);
	kept->drop();
	root->drop();
	EXPECT_EQ(census.alive(), 0);
}

TEST(SceneNodeAnimate, InvisibleLeavesStayInvisibleParentsStillUpdate)
{
	NodeCensus census;
	CountingNode root(nullptr, nullptr, &census);
	CountingNode *hiddenLeaf = CountingNode::under(&root, &census);
	CountingNode *hiddenParent = CountingNode::under(&root, &census);
	CountingNode *visibleChild = CountingNode::under(hiddenParent, &census);
	hiddenLeaf->setVisible(false);
	hiddenParent->setVisible(false);

	hiddenLeaf->setPosition(v3(1, 0, 0));
	hiddenParent->setPosition(v3(0, 2, 0));
	visibleChild->setPosition(v3(0, 0, 3));
	root.OnAnimate(0);

	EXPECT_EQ(hiddenLeaf->getAbsolutePosition(), v3(0, 0, 0));
	EXPECT_EQ(hiddenParent->getAbsolutePosition(), v3(0, 2, 0));
	EXPECT_EQ(visibleChild->getAbsolutePosition(), v3(0, 2, 3));
	EXPECT_EQ(visibleChild->Animations, 1);
	EXPECT_FALSE(visibleChild->isTrulyVisible());
	EXPECT_TRUE(root.isTrulyVisible());
}

// Nodes that leave the walk from inside it: themselves, a later sibling,
// an earlier one, or all of their parent's children. ASan watches for a
// freed node or list entry being touched.
TEST(SceneNodeAnimate, NodesLeavingDuringTheWalk)
{
	NodeCensus census;
	CountingNode root(nullptr, nullptr, &census);
	CountingNode *selfRemover = CountingNode::under(&root, &census, 1);
	CountingNode *nextRemover = CountingNode::under(&root, &census, 2);
	CountingNode *removedBySibling = CountingNode::under(&root, &census, 3);
	CountingNode *clearer = CountingNode::under(&root, &census, 4);
	CountingNode *last = CountingNode::under(&root, &census, 5);
	CountingNode::under(selfRemover, &census, 10);

	selfRemover->OnAnimateHook = [](CountingNode *n) { n->remove(); };
	nextRemover->OnAnimateHook = [removedBySibling](CountingNode *) { removedBySibling->remove(); };
	int seenLast = 0;
	last->OnAnimateHook = [&seenLast](CountingNode *) { ++seenLast; };
	root.OnAnimate(0);
	// The self-remover finished its walk (its child animated) and then
	// went; the node removed by its sibling was skipped.
	EXPECT_EQ(census.destroyed, 3);
	EXPECT_EQ(root.getChildren().size(), 3u);
	EXPECT_EQ(seenLast, 1);

	nextRemover->OnAnimateHook = nullptr;
	clearer->OnAnimateHook = [&root](CountingNode *) { root.removeAll(); };
	root.OnAnimate(0);
	EXPECT_TRUE(root.getChildren().empty());
	EXPECT_EQ(census.alive(), 1);
}

// A node already waiting in the walk that an earlier node takes out of the
// tree and lets go of: it is not animated, and it lives until the walk
// ends (ASan watches). A walk started from inside another (a hook that
// animates a tree of its own) has placed that whole tree when it returns.
TEST(SceneNodeAnimate, NodesLetGoDuringTheWalkLiveUntilItEnds)
{
	NodeCensus census;
	CountingNode root(nullptr, nullptr, &census);
	CountingNode *mount = CountingNode::under(&root, &census, 1);
	CountingNode *remover = CountingNode::under(&root, &census, 2);
	CountingNode *watcher = CountingNode::under(&root, &census, 3);
	CountingNode *rider = CountingNode::under(mount, &census, 10);
	CountingNode::under(rider, &census, 11);

	CountingNode other(nullptr, nullptr, &census);
	CountingNode *otherChild = CountingNode::under(&other, &census);
	CountingNode *otherGrandchild = CountingNode::under(otherChild, &census);
	other.setPosition(v3(0, 5, 0));
	otherChild->setPosition(v3(1, 0, 0));

	remover->OnAnimateHook = [rider, &other, otherGrandchild](CountingNode *) {
		rider->remove();
		other.OnAnimate(0);
		EXPECT_EQ(otherGrandchild->getAbsolutePosition(), v3(1, 5, 0));
	};
	int destroyedWhileWalking = -1;
	watcher->OnAnimateHook = [&census, &destroyedWhileWalking](CountingNode *) {
		destroyedWhileWalking = census.destroyed;
	};
	root.OnAnimate(0);
	EXPECT_EQ(destroyedWhileWalking, 0);
	EXPECT_EQ(census.destroyed, 2) << "the rider and its child, once the walk ended";
	EXPECT_EQ(otherGrandchild->Animations, 1);
	EXPECT_EQ(mount->getChildren().size(), 0u);
}

// A walk over many children (a scene of many objects) takes them a number
// at a time with their subtrees. Whatever their number, every node is
// animated once and after its parent and lands where its chain places it,
// and a node an earlier one takes out, in the same group or a later one,
// is skipped.
TEST(SceneNodeAnimate, EveryNodeOnceAfterItsParentHoweverManyChildren)
{
	for (const int count : {1, 63, 64, 65, 200, 1000}) {
		SCOPED_TRACE(count);
		NodeCensus census;
		CountingNode root(nullptr, nullptr, &census);
		std::vector<CountingNode *> order;
		const auto record = [&order](CountingNode *n) { order.push_back(n); };
		std::vector<CountingNode *> tops, leaves;
		for (int i = 0; i < count; i++) {
			CountingNode *top = CountingNode::under(&root, &census, i);
			top->setPosition(v3(static_cast<f32>(i), 0, 0));
			CountingNode *middle = CountingNode::under(top, &census);
			middle->setPosition(v3(0, 1, 0));
			CountingNode *leaf = CountingNode::under(middle, &census);
			leaf->setPosition(v3(0, 0, 2));
			for (CountingNode *n : {top, middle, leaf})
				n->OnAnimateHook = record;
			tops.push_back(top);
			leaves.push_back(leaf);
		}
		CountingNode *gone_late = count > 1 ? tops.back() : nullptr;
		CountingNode *gone_near = count > 2 ? tops[1] : nullptr;
		// Held here, so that they can still be asked after the walk.
		for (CountingNode *n : {gone_late, gone_near})
			if (n)
				n->grab();
		tops[0]->OnAnimateHook = [&](CountingNode *n) {
			record(n);
			if (gone_late)
				gone_late->remove();
			if (gone_near)
				gone_near->remove();
		};
		root.OnAnimate(0);

		std::vector<CountingNode *> expected_gone;
		for (CountingNode *n : {gone_late, gone_near})
			if (n)
				expected_gone.push_back(n);
		EXPECT_EQ(order.size(), 3u * (count - expected_gone.size()));
		for (size_t i = 0; i < order.size(); i++) {
			const ISceneNode *parent = order[i]->getParent();
			EXPECT_EQ(order[i]->Animations, 1);
			if (parent != &root) {
				const auto at = std::find(order.begin(), order.end(), parent);
				EXPECT_LT(at - order.begin(), static_cast<std::ptrdiff_t>(i));
			}
		}
		for (int i = 0; i < count; i++) {
			if (std::find(expected_gone.begin(), expected_gone.end(), tops[i]) !=
					expected_gone.end()) {
				EXPECT_EQ(leaves[i]->Animations, 0);
				continue;
			}
			EXPECT_EQ(leaves[i]->getAbsolutePosition(), v3(static_cast<f32>(i), 1, 2));
		}
		for (CountingNode *n : expected_gone)
			n->drop();
	}
}

TEST(SceneNodeClone, ParentlessCopyBelongsToTheCaller)
{
	NodeCensus census;
	RecordingSceneManager manager, other;
	CEmptySceneNode *source = new CEmptySceneNode(nullptr, &manager, 7);
	source->setName(std::string("group"));
	source->setPosition(v3(1, 2, 3));
	source->setDebugDataVisible(DEBUG_BBOX);
	source->setVisible(false);
	CountingNode::under(source, &census);

	ISceneNode *copy = source->clone();
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->getReferenceCount(), 1);
	EXPECT_EQ(copy->getParent(), nullptr);
	EXPECT_EQ(copy->getType(), NODE_TYPE_EMPTY);
	EXPECT_EQ(copy->getID(), 7);
	EXPECT_EQ(copy->getName(), std::optional<std::string>("group"));
	EXPECT_EQ(copy->getPosition(), v3(1, 2, 3));
	EXPECT_EQ(copy->isDebugDataVisible(), DEBUG_BBOX);
	EXPECT_FALSE(copy->isVisible());
	EXPECT_EQ(copy->getAutomaticCulling(), CULL_OFF);
	ASSERT_EQ(copy->getChildren().size(), 1u);
	EXPECT_EQ(census.alive(), 2);

	// Under a parent and for another manager: the parent owns the copy.
	CountingNode parent(nullptr, &other, &census);
	ISceneNode *owned = source->clone(&parent, &other);
	EXPECT_EQ(owned->getReferenceCount(), 1);
	EXPECT_EQ(owned->getParent(), &parent);
	EXPECT_EQ(owned->getSceneManager(), &other);
	EXPECT_EQ(owned->getChildren().front()->getSceneManager(), &other);
	EXPECT_EQ(census.alive(), 4);

	copy->drop();
	source->drop();
	parent.removeAll();
	EXPECT_EQ(census.alive(), 1); // the stack parent
}

TEST(SceneNodeBox, TransformedCornersInTheirOrder)
{
	NodeCensus census;
	CountingNode node(nullptr, nullptr, &census);
	node.Box = core::aabbox3d<f32>(v3(0, 0, 0), v3(1, 2, 3));
	std::array<v3, 8> edges;
	node.getTransformedBoundingBoxEdges(edges);
	const v3 expected[8] = {v3(0, 0, 0), v3(0, 2, 0), v3(0, 0, 3), v3(0, 2, 3), v3(1, 0, 0),
			v3(1, 2, 0), v3(1, 0, 3), v3(1, 2, 3)};
	for (u32 k = 0; k < 8; ++k)
		EXPECT_EQ(edges[k], expected[k]) << "corner " << k;

	// Moved and turned a quarter about Y: x goes to -z.
	node.setPosition(v3(10, 0, 0));
	node.setRotation(v3(0, 90, 0));
	node.updateAbsolutePosition();
	node.getTransformedBoundingBoxEdges(edges);
	EXPECT_NEAR(edges[4].X, 10, 1e-5);
	EXPECT_NEAR(edges[4].Z, -1, 1e-5);
	const core::aabbox3d<f32> box = node.getTransformedBoundingBox();
	EXPECT_NEAR(box.MinEdge.X, 10, 1e-5);
	EXPECT_NEAR(box.MaxEdge.X, 13, 1e-5);
	EXPECT_NEAR(box.MinEdge.Z, -1, 1e-5);
	EXPECT_NEAR(box.MaxEdge.Z, 0, 1e-5);
}

TEST(SimpleSceneNodes, EmptyNodeRegistersWhenVisible)
{
	RecordingSceneManager manager;
	NodeCensus census;
	CEmptySceneNode group(nullptr, &manager, 1);
	CountingNode *child = CountingNode::under(&group, &census);
	group.OnRegisterSceneNode();
	ASSERT_EQ(manager.Registered.size(), 1u);
	EXPECT_EQ(manager.Registered[0].first, &group);
	EXPECT_EQ(manager.Registered[0].second, RENDER_PASS_AUTOMATIC);
	group.setVisible(false);
	group.OnRegisterSceneNode();
	EXPECT_EQ(manager.Registered.size(), 1u);
	EXPECT_EQ(child->getReferenceCount(), 1);
	EXPECT_EQ(group.getBoundingBox(), core::aabbox3d<f32>());
}

TEST(SimpleSceneNodes, DummyNodeMovesByItsMatrixAndSaysSoOnEveryAccess)
{
	EngineLogLines log;
	CDummyTransformationSceneNode dummy(nullptr, nullptr, 3);
	EXPECT_EQ(dummy.getType(), NODE_TYPE_DUMMY_TRANSFORMATION);
	EXPECT_EQ(dummy.getAutomaticCulling(), CULL_OFF);
	dummy.getRelativeTransformationMatrix().setTranslation(v3(4, 5, 6));
	for (int round = 0; round < 2; ++round) {
		dummy.setPosition(v3(100, 0, 0));
		dummy.getPosition();
		dummy.setRotation(v3(0, 90, 0));
		dummy.getRotation();
		dummy.setScale(v3(2, 2, 2));
		dummy.getScale();
	}
	ASSERT_EQ(log.Lines.size(), 12u) << log.joined();
	const char *const expected[6] = {
			"CDummyTransformationSceneNode::setPosition() does not affect the relative transformation.",
			"CDummyTransformationSceneNode::getPosition() does not contain the relative transformation.",
			"CDummyTransformationSceneNode::setRotation() does not affect the relative transformation.",
			"CDummyTransformationSceneNode::getRotation() does not contain the relative transformation.",
			"CDummyTransformationSceneNode::setScale() does not affect the relative transformation.",
			"CDummyTransformationSceneNode::getScale() does not contain the relative transformation.",
	};
	for (size_t i = 0; i < 12; ++i) {
		EXPECT_EQ(log.Lines[i], expected[i % 6]);
		EXPECT_EQ(log.Levels[i], ELL_DEBUG);
	}

	dummy.updateAbsolutePosition();
	EXPECT_EQ(dummy.getAbsolutePosition(), v3(4, 5, 6));
	ISceneNode *copy = dummy.clone();
	EXPECT_EQ(copy->getAbsolutePosition(), v3(4, 5, 6));
	copy->updateAbsolutePosition();
	EXPECT_EQ(copy->getAbsolutePosition(), v3(4, 5, 6));
	copy->drop();
}

TEST(SimpleSceneNodes, VocabularyCodesSpellTheirNames)
{
	EXPECT_EQ(NODE_TYPE_UNKNOWN, 0x6E6B6E75u);
	EXPECT_EQ(NODE_TYPE_EMPTY, 0x79746D65u);
	EXPECT_EQ(NODE_TYPE_DUMMY_TRANSFORMATION, 0x796D6D64u);
	EXPECT_EQ(NODE_TYPE_CAMERA, 0x5F6D6163u);
	EXPECT_EQ(NODE_TYPE_MESH, 0x6873656Du);
	EXPECT_EQ(NODE_TYPE_BILLBOARD, 0x6C6C6962u);
	EXPECT_EQ(NODE_TYPE_ANIMATED_MESH, 0x68736D61u);
	EXPECT_EQ(NODE_TYPE_SCENE_MANAGER, 0x676E6D73u);
	EXPECT_EQ(NODE_TYPE_ANY, 0x5F796E61u);
}

} // namespace
