// A game's form submissions on the wire: both messages against bytes
// written independently from their layouts, and submissions that do not
// fit a message refused with one line instead of ending the client.
#include "gui/formspec/form_destinations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "client/core/client.h"
#include "net/protocol/toserver.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

namespace
{
using vxtest::LogCapture;
using Fields = std::unordered_map<std::string, std::string>;

std::string hex(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (unsigned char c : bytes) {
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

class FormDestinationsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		client = clients.makeClient();
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		ASSERT_NE(clients.wire, nullptr);
	}
	void TearDown() override { client->Stop(); }

	// The writer's bytes for the entries in the order the map lists them.
	static std::string golden(std::vector<std::string> head, const Fields &fields)
	{
		for (const auto &[name, value] : fields) {
			head.push_back(name);
			head.push_back(value);
		}
		head.insert(head.begin(), vxtest::source_dir() + "/tests/tools/form_fields_writer.py");
		const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", head);
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		std::string out = r.out;
		while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
			out.pop_back();
		return out;
	}
	std::vector<vxtest::WireMessage> sent(u16 command) const
	{
		std::vector<vxtest::WireMessage> found;
		for (const vxtest::WireMessage &m : clients.wire->sent)
			if (m.command == command)
				found.push_back(m);
		return found;
	}

	vxtest::ClientFixture clients;
	std::unique_ptr<Client> client;
};

TEST_F(FormDestinationsTest, BothMessagesMatchTheLayout)
{
	const Fields cases[] = {
		{{"quit", "true"}},
		{{"name", "h\xc3\xa9llo"}, {"go", "Go"}},
	};
	for (const Fields &fields : cases) {
		SCOPED_TRACE(fields.size());
		clients.wire->sent.clear();
		TextDestPlayerInventory inventory(client.get(), "mymod:form");
		inventory.gotText(fields);
		TextDestNodeMetadata node(v3s16(-3, 7, 300), client.get());
		node.m_formname = "ignored";
		node.gotText(fields);

		const auto inv = sent(TOSERVER_INVENTORY_FIELDS);
		const auto meta = sent(TOSERVER_NODEMETA_FIELDS);
		ASSERT_EQ(inv.size(), 1u);
		ASSERT_EQ(meta.size(), 1u);
		EXPECT_EQ(hex(inv[0].payload), golden({"inventory", "mymod:form"}, fields));
		EXPECT_EQ(hex(meta[0].payload), golden({"node", "-3", "7", "300"}, fields));
	}
}

TEST_F(FormDestinationsTest, SubmissionsThatDoNotFitAreRefused)
{
	struct Case
	{
		const char *what;
		Fields fields;
		const char *line;
	};
	Fields many;
	for (int i = 0; i < 65536; ++i)
		many["f" + std::to_string(i)] = "";
	Fields most = many;
	most.erase("f0");
	const Case cases[] = {
		{"65,536 fields", many, "Form \"big\": not sending 65536 inventory fields, at most 65535 fit"},
		{"65,535 fields", most, nullptr},
		{"a 70 kB name", {{std::string(70000, 'n'), "v"}}, "does not fit"},
		{"1 MB name and value", {{std::string(60000, 'n'), std::string(1 << 20, 'v')}}, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		clients.wire->sent.clear();
		LogCapture errors(LL_ERROR);
		TextDestPlayerInventory inventory(client.get(), "big");
		inventory.gotText(c.fields);
		TextDestNodeMetadata node(v3s16(1, 2, 3), client.get());
		node.gotText(c.fields);
		if (c.line) {
			EXPECT_TRUE(sent(TOSERVER_INVENTORY_FIELDS).empty());
			EXPECT_TRUE(sent(TOSERVER_NODEMETA_FIELDS).empty());
			ASSERT_EQ(errors.lines().size(), 2u);
			EXPECT_NE(errors.lines()[0].find(c.line), std::string::npos) << errors.lines()[0];
			EXPECT_NE(errors.lines()[1].find("node metadata"), std::string::npos);
		} else {
			EXPECT_EQ(sent(TOSERVER_INVENTORY_FIELDS).size(), 1u);
			EXPECT_EQ(sent(TOSERVER_NODEMETA_FIELDS).size(), 1u);
			EXPECT_TRUE(errors.lines().empty());
		}
	}
}

} // namespace
