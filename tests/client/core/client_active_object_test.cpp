// The object kind registry by type number, and what an object that
// overrides nothing answers.
#include <gtest/gtest.h>

#include <string>

#include "client/core/client_active_object.h"
#include "tests/support/log_capture.h"
#include "world/items/inventory.h"

namespace
{

// Type numbers no other test of this program registers.
constexpr u16 k_registry_first_type = 231;
constexpr u16 k_registry_unused_type = 232;

class RegistryTestObject : public ClientActiveObject
{
public:
	explicit RegistryTestObject(int made_by) :
			ClientActiveObject(7, nullptr, nullptr), made_by(made_by)
	{
	}
	u8 getType() const override { return (u8)k_registry_first_type; }
	int made_by;
};

} // namespace

TEST(ClientActiveObjectRegistry, FirstFactoryWinsAndUnknownTypesWarn)
{
	ClientActiveObject::registerType(k_registry_first_type,
			[](Client *, ClientEnvironment *) -> std::unique_ptr<ClientActiveObject> {
				return std::make_unique<RegistryTestObject>(1);
			});
	ClientActiveObject::registerType(k_registry_first_type,
			[](Client *, ClientEnvironment *) -> std::unique_ptr<ClientActiveObject> {
				return std::make_unique<RegistryTestObject>(2);
			});

	vxtest::LogCapture warnings(LL_WARNING);
	std::unique_ptr<ClientActiveObject> made =
			ClientActiveObject::create((ActiveObjectType)k_registry_first_type, nullptr, nullptr);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(static_cast<RegistryTestObject *>(made.get())->made_by, 1);
	EXPECT_EQ(made->getId(), 7);
	EXPECT_TRUE(warnings.lines().empty());

	EXPECT_EQ(ClientActiveObject::create((ActiveObjectType)k_registry_unused_type, nullptr,
					  nullptr),
			nullptr);
	EXPECT_EQ(warnings.lines(),
			(std::vector<std::string>{"ClientActiveObject: No factory for type=232"}));
}

TEST(ClientActiveObjectRegistry, BaseClassDefaults)
{
	RegistryTestObject obj(0);
	aabb3f box(1, 2, 3, 4, 5, 6);
	EXPECT_FALSE(obj.getCollisionBox(&box));
	EXPECT_FALSE(obj.getSelectionBox(&box));
	EXPECT_EQ(box, aabb3f(1, 2, 3, 4, 5, 6)) << "the box is left untouched";
	EXPECT_FALSE(obj.collideWithObjects());
	EXPECT_EQ(obj.getPosition(), v3f(0, 0, 0));
	EXPECT_EQ(obj.getVelocity(), v3f(0, 0, 0));
	EXPECT_EQ(obj.getSceneNode(), nullptr);
	EXPECT_EQ(obj.getAnimatedMeshSceneNode(), nullptr);
	EXPECT_FALSE(obj.isLocalPlayer());
	EXPECT_EQ(obj.getParent(), nullptr);
	EXPECT_TRUE(obj.getAttachmentChildIds().empty());
	EXPECT_TRUE(obj.doShowSelectionBox());
	EXPECT_EQ(obj.infoText(), "");
	EXPECT_EQ(obj.debugInfoText(), "");
	ItemStack item;
	EXPECT_FALSE(obj.directReportPunch(v3f(1, 0, 0), &item, nullptr, 0.5f));

	// Attachment calls are accepted and change nothing by default.
	object_t parent = 99;
	std::string bone = "untouched";
	v3f position(1, 1, 1), rotation(2, 2, 2);
	bool force_visible = true;
	obj.setAttachment(5, "head", v3f(3, 3, 3), v3f(4, 4, 4), false);
	obj.getAttachment(&parent, &bone, &position, &rotation, &force_visible);
	EXPECT_EQ(parent, 99);
	EXPECT_EQ(bone, "untouched");
	EXPECT_EQ(position, v3f(1, 1, 1));
	EXPECT_TRUE(force_visible);
	// Messages and init data are dropped without an error.
	obj.processMessage(std::string("\x01\x02", 2));
	obj.initialize("");
}
