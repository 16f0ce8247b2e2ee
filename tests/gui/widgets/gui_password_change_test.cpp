// The password change dialog over a real client on a scripted wire: what
// reaches the client (old and new password as typed, long and non-ASCII
// ones too), the mismatch line, Enter in each box, a relayout while
// typing, and the layout at scale 2.
#include "gui/widgets/gui_password_change.h"

#include <gtest/gtest.h>

#include "client/core/client.h"
#include "engine/gui/IGUIEditBox.h"
#include "net/protocol/toserver.h"
#include "tests/gui/widgets/dialog_fixture.h"

namespace
{
using namespace engine;

class PasswordChangeTest : public dialogtest::DialogFixture
{
protected:
	void SetUp() override
	{
		DialogFixture::SetUp();
		ClientParts parts;
		parts.command_table = client_fixture.table.entries;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto w = std::make_unique<vxtest::ScriptedWire>();
			wire = w.get();
			return std::unique_ptr<con::IConnection>(std::move(w));
		};
		client = std::make_unique<Client>("alice", "first", client_fixture.game.idef(),
				client_fixture.game.ndef(), std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setSudoAuthMethods(AUTH_MECHANISM_SRP);
	}
	void TearDown() override
	{
		DialogFixture::TearDown();
		client->Stop();
	}
	GUIPasswordChange *open()
	{
		auto *menu = new GUIPasswordChange(env, env->getRootGUIElement(), -1, &mgr, client.get(), tsrc);
		menu->drop();
		env->drawAll();
		return menu;
	}
	// Types into the box after focusing it, as a click would.
	void fill(GUIPasswordChange *menu, s32 id, const std::wstring &text)
	{
		env->setFocus(menu->getElementFromId(id));
		type(text);
	}
	static std::wstring text(GUIPasswordChange *menu, s32 id) { return menu->getElementFromId(id)->getText(); }
	bool mismatchShown(GUIPasswordChange *menu)
	{
		return menu->getElementFromId(GUIPasswordChange::ID_MISMATCH)->isVisible();
	}
	size_t changesSent() const { return wire->sentOf(TOSERVER_SRP_BYTES_A).size(); }

	std::unique_ptr<Client> client;
	vxtest::ScriptedWire *wire = nullptr;
};

TEST_F(PasswordChangeTest, EmptyFieldsMatchAndSendEmptyStrings)
{
	GUIPasswordChange *menu = open();
	EXPECT_FALSE(mismatchShown(menu));
	click(menu->getElementFromId(GUIPasswordChange::ID_CHANGE));
	EXPECT_EQ(mgr.menuCount(), 0u);
	EXPECT_EQ(changesSent(), 1u);
	EXPECT_EQ(client->getPassword(), "");
	EXPECT_EQ(client->getNewPassword(), "");
}

TEST_F(PasswordChangeTest, MismatchKeepsEntriesThenCorrectionSends)
{
	GUIPasswordChange *menu = open();
	fill(menu, GUIPasswordChange::ID_OLD, L"first");
	fill(menu, GUIPasswordChange::ID_NEW, L"second");
	fill(menu, GUIPasswordChange::ID_CONFIRM, L"secomd");
	click(menu->getElementFromId(GUIPasswordChange::ID_CHANGE));
	EXPECT_EQ(mgr.menuCount(), 1u);
	EXPECT_TRUE(mismatchShown(menu));
	EXPECT_EQ(changesSent(), 0u);
	EXPECT_EQ(text(menu, GUIPasswordChange::ID_OLD), L"first");
	EXPECT_EQ(text(menu, GUIPasswordChange::ID_NEW), L"second");
	EXPECT_EQ(text(menu, GUIPasswordChange::ID_CONFIRM), L"secomd");

	auto *confirm = static_cast<gui::IGUIEditBox *>(menu->getElementFromId(GUIPasswordChange::ID_CONFIRM));
	confirm->setText(L"second");
	click(menu->getElementFromId(GUIPasswordChange::ID_CHANGE));
	EXPECT_EQ(mgr.menuCount(), 0u);
	EXPECT_EQ(changesSent(), 1u);
	EXPECT_EQ(client->getPassword(), "first");
	EXPECT_EQ(client->getNewPassword(), "second");
}

TEST_F(PasswordChangeTest, EnterInEachBoxActsAsChange)
{
	for (s32 id : {GUIPasswordChange::ID_OLD, GUIPasswordChange::ID_NEW, GUIPasswordChange::ID_CONFIRM}) {
		SCOPED_TRACE(id);
		const size_t before = changesSent();
		GUIPasswordChange *menu = open();
		fill(menu, GUIPasswordChange::ID_OLD, L"old");
		fill(menu, GUIPasswordChange::ID_NEW, L"new");
		fill(menu, GUIPasswordChange::ID_CONFIRM, L"new");
		env->setFocus(menu->getElementFromId(id));
		env->postEventFromUser(key(KEY_RETURN, true, L'\r'));
		EXPECT_EQ(mgr.menuCount(), 0u);
		EXPECT_EQ(changesSent(), before + 1);
		EXPECT_EQ(client->getNewPassword(), "new");
	}
}

TEST_F(PasswordChangeTest, EscapeAndCancelSendNothing)
{
	GUIPasswordChange *menu = open();
	env->postEventFromUser(key(KEY_ESCAPE, true));
	EXPECT_EQ(mgr.menuCount(), 0u);
	menu = open();
	click(menu->getElementFromId(GUIPasswordChange::ID_CANCEL));
	EXPECT_EQ(mgr.menuCount(), 0u);
	EXPECT_EQ(changesSent(), 0u);
}

TEST_F(PasswordChangeTest, ResizeKeepsTextsAndFocusesTheOldPassword)
{
	GUIPasswordChange *menu = open();
	fill(menu, GUIPasswordChange::ID_OLD, L"abc");
	fill(menu, GUIPasswordChange::ID_NEW, L"def");
	fill(menu, GUIPasswordChange::ID_CONFIRM, L"de");
	resize(1024, 768);
	EXPECT_EQ(text(menu, GUIPasswordChange::ID_OLD), L"abc");
	EXPECT_EQ(text(menu, GUIPasswordChange::ID_NEW), L"def");
	EXPECT_EQ(text(menu, GUIPasswordChange::ID_CONFIRM), L"de");
	EXPECT_TRUE(env->hasFocus(menu->getElementFromId(GUIPasswordChange::ID_OLD)));
	for (s32 id : {GUIPasswordChange::ID_OLD, GUIPasswordChange::ID_NEW, GUIPasswordChange::ID_CONFIRM})
		EXPECT_TRUE(static_cast<gui::IGUIEditBox *>(menu->getElementFromId(id))->isPasswordBox());
	EXPECT_EQ(menu->getNameByID(GUIPasswordChange::ID_CONFIRM), "new_password_2");
	menu->quitMenu();
}

TEST_F(PasswordChangeTest, LayoutAtScaleTwo)
{
	g_settings->set("gui_scaling", "2");
	driver->setScreenSize(1160, 600);
	GUIPasswordChange *menu = open();
	EXPECT_EQ(menu->getAbsolutePosition(), core::rect<s32>(0, 0, 1160, 600));
	gui::IGUIElement *old_box = menu->getElementFromId(GUIPasswordChange::ID_OLD);
	EXPECT_EQ(old_box->getAbsolutePosition(), core::rect<s32>(400, 100, 860, 160));
	// The first child is the first row's label.
	const gui::IGUIElement *first_label = menu->getChildren().front();
	EXPECT_EQ(first_label->getID(), -1);
	EXPECT_EQ(first_label->getAbsolutePosition().UpperLeftCorner, core::vector2d<s32>(130, 112));
	// Change at 1160/4 + 112, Cancel at 1160/4 + 370, in the fourth row.
	EXPECT_EQ(menu->getElementFromId(GUIPasswordChange::ID_CHANGE)->getAbsolutePosition(),
			core::rect<s32>(402, 400, 602, 460));
	EXPECT_EQ(menu->getElementFromId(GUIPasswordChange::ID_CANCEL)->getAbsolutePosition(),
			core::rect<s32>(660, 400, 860, 460));
	menu->quitMenu();
}

TEST_F(PasswordChangeTest, LongAndNonAsciiPasswordsReachTheClientWhole)
{
	const std::wstring long_pw(10000, L'p');
	const std::wstring accented = L"p\u00e4ss\U0001F600";
	GUIPasswordChange *menu = open();
	for (s32 id : {GUIPasswordChange::ID_OLD})
		static_cast<gui::IGUIEditBox *>(menu->getElementFromId(id))->setText(accented.c_str());
	for (s32 id : {GUIPasswordChange::ID_NEW, GUIPasswordChange::ID_CONFIRM})
		static_cast<gui::IGUIEditBox *>(menu->getElementFromId(id))->setText(long_pw.c_str());
	click(menu->getElementFromId(GUIPasswordChange::ID_CHANGE));
	EXPECT_EQ(mgr.menuCount(), 0u);
	EXPECT_EQ(client->getPassword(), "p\xc3\xa4ss\xf0\x9f\x98\x80");
	EXPECT_EQ(client->getNewPassword(), std::string(10000, 'p'));
}

} // namespace
