// Rows of client objects drawn by the OpenGL 3 driver under Xvfb (Mesa's
// llvmpipe): a sprite, an upright sprite, a turned cube and an object of
// an unknown visual; then two items as dropped items show them (the
// inventory image of "item", the wield image of "wielditem", extruded),
// each with the base pack's textures through the real texture source; the
// frames are compared with committed references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/system/porting.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "client/textures/texture_source.h"
#include "engine/scene/ISceneManager.h"
#include "tests/client/objects/object_bytes.h"
#include "world/items/itemdef.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"

namespace
{

constexpr u32 k_row_frame_width = 160;
constexpr u32 k_row_frame_height = 64;

// The base pack of this checkout.
struct ObjectRowShareFolder
{
	ObjectRowShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~ObjectRowShareFolder() { porting::path_share = old; }
	std::string old;
};

// A row of objects in a client environment with the real texture source,
// drawn in a small window and compared with a committed reference.
class ObjectRowDisplay : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(frame.device, nullptr);
		if (!vxtest::GlFrame::haveCompare())
			GTEST_SKIP() << "ImageMagick's compare is not installed";
		tsrc.reset(createTextureSource(frame.driver));
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game, nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	}

	GenericCAO *addObject(const std::string &name, const ObjectProperties &prop, v3f position, v3f rotation)
	{
		row.push_back(std::make_unique<GenericCAO>(nullptr, env.get()));
		row.back()->initialize(vxtest::object_init_data(name, false, 1, position, rotation, 1,
				{vxtest::properties_message(prop)}));
		row.back()->addToScene(tsrc.get(), smgr());
		return row.back().get();
	}

	// The row seen from 60 units in front; empty when the frame matches.
	std::string drawnRowAgainst(const std::string &reference)
	{
		smgr()->addCameraSceneNode(nullptr, v3f(0, 0, -60), v3f(0, 0, 0));
		frame.begin(video::SColor(255, 30, 40, 60));
		smgr()->drawAll();
		if (!frame.shoot())
			return "no screenshot: " + frame.log.joined();
		return frame.compareWithReference("tests/client/objects/display/references/" + reference, "3%");
	}

	engine::scene::ISceneManager *smgr() { return frame.device->getSceneManager(); }

	ObjectRowShareFolder share;
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game{vxtest::TestGameDef::CLIENT};
	vxtest::GlFrame frame{k_row_frame_width, k_row_frame_height};
	std::unique_ptr<IWritableTextureSource> tsrc;
	std::unique_ptr<ClientEnvironment> env;
	std::vector<std::unique_ptr<GenericCAO>> row;
};

} // namespace

TEST_F(ObjectRowDisplay, RowOfVisualsMatchesItsReference)
{
	struct RowObject
	{
		ObjectVisual visual;
		f32 x;
		v3f rotation;
	};
	for (const RowObject &r : {RowObject{OBJECTVISUAL_SPRITE, -36, {}},
				 RowObject{OBJECTVISUAL_UPRIGHT_SPRITE, -12, {0, 30, 0}},
				 RowObject{OBJECTVISUAL_CUBE, 12, {20, 40, 0}},
				 RowObject{OBJECTVISUAL_UNKNOWN, 36, {}}}) {
		ObjectProperties prop;
		prop.visual = r.visual;
		prop.textures = std::vector<std::string>(6, "unknown_node.png");
		ASSERT_NE(addObject("row:object", prop, v3f(r.x, 0, 0), r.rotation)->getSceneNode(), nullptr);
	}
	EXPECT_EQ(drawnRowAgainst("object_row.png"), "");
}

TEST_F(ObjectRowDisplay, ItemVisualsMatchTheirReference)
{
	ItemDefinition marker;
	marker.name = "row:marker";
	marker.inventory_image.name = "object_marker_red.png";
	marker.wield_image.name = "wieldhand.png";
	game.idef()->registerItem(marker);

	for (const auto &[visual, x] : {std::pair{OBJECTVISUAL_ITEM, -20.0f},
				 std::pair{OBJECTVISUAL_WIELDITEM, 20.0f}}) {
		ObjectProperties prop;
		prop.visual = visual;
		prop.wield_item = "row:marker";
		prop.visual_size = v3f(3.0f, 3.0f, 3.0f);
		ASSERT_NE(addObject("row:item", prop, v3f(x, 0, 0), v3f(0, 30, 0))->getSceneNode(), nullptr);
	}
	EXPECT_EQ(drawnRowAgainst("item_row.png"), "");
}
