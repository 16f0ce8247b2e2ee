// The transport between two processes through a lossy relay: a server and
// a client endpoint program, with tests/tools/udp_relay.py between them
// dropping 10% of the datagrams each way, duplicating and reordering some.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/support/background_process.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

std::string port_of(BackgroundProcess &p, const char *who)
{
	const auto line = p.readLine(30);
	if (!line || line->rfind("PORT ", 0) != 0) {
		ADD_FAILURE() << who << " gave no port: " << line.value_or("(nothing)") << "\n"
				<< p.wait(5).err;
		return "0";
	}
	return line->substr(5);
}

// "key value..." lines of an endpoint's output by their first word.
std::multimap<std::string, std::string> lines_of(const std::string &out)
{
	std::multimap<std::string, std::string> lines;
	std::istringstream is(out);
	std::string line;
	while (std::getline(is, line)) {
		const size_t sp = line.find(' ');
		lines.emplace(line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1));
	}
	return lines;
}

std::string first(const std::multimap<std::string, std::string> &lines, const std::string &key)
{
	auto it = lines.find(key);
	return it == lines.end() ? std::string() : it->second;
}

// The relay's log: the first datagrams of each direction in hex.
std::vector<std::string> logged(const std::string &log, const std::string &direction)
{
	std::vector<std::string> hex;
	std::istringstream is(log);
	std::string dir, data;
	while (is >> dir) {
		std::getline(is, data);
		if (dir == direction)
			hex.push_back(data.substr(1));
	}
	return hex;
}

// The relay's counts for one direction and channel byte: "seen=..
// dropped=.. duplicated=.. reordered=.." by name; empty when none.
std::map<std::string, long> channel_counts(const std::string &log, const std::string &direction,
		int channel)
{
	std::map<std::string, long> counts;
	std::istringstream is(log);
	std::string line;
	const std::string prefix = "CHANNEL " + direction + " " + std::to_string(channel) + " ";
	while (std::getline(is, line)) {
		if (line.rfind(prefix, 0) != 0)
			continue;
		std::istringstream fields(line.substr(prefix.size()));
		std::string field;
		while (fields >> field) {
			const size_t eq = field.find('=');
			if (eq != std::string::npos)
				counts[field.substr(0, eq)] = std::stol(field.substr(eq + 1));
		}
	}
	return counts;
}

bool sanitizer_quiet(const ProcessResult &r)
{
	return r.err.find("ThreadSanitizer") == std::string::npos;
}

TEST(TransportTwoProcesses, EveryReliableMessageArrivesOnceAndInOrderThroughALossyRelay)
{
	// A thousand of each kind on each channel give the relay about a
	// hundred datagrams to drop and dozens to duplicate and hold back on
	// every channel; the checks at the end make sure it did. Under the
	// thread checker, which slows both ends many times over, three hundred
	// still give each channel its dozens of drops.
#ifdef VX_TEST_TSAN
	const std::string messages = "300";
#else
	const std::string messages = "1000";
#endif
	TempDir dir;
	const std::string log = dir.file("relay.log");

	BackgroundProcess server(VX_TRANSPORT_ENDPOINT,
			{"server", "--messages", messages, "--big", "--max-seconds", "240"});
	const std::string server_port = port_of(server, "server");
	// Debian's interpreter: a version manager's shim on PATH costs seconds
	// per start.
	BackgroundProcess relay("/usr/bin/python3", {VX_UDP_RELAY, "--target-port", server_port,
			"--loss", "0.1", "--dup", "0.05", "--reorder", "0.05", "--seed", "7",
			"--log", log});
	const std::string relay_port = port_of(relay, "relay");
	BackgroundProcess client(VX_TRANSPORT_ENDPOINT,
			{"client", "--port", relay_port, "--messages", messages, "--big",
					"--max-seconds", "240"});

	const ProcessResult c = client.wait(300);
	const ProcessResult s = server.wait(60);
	relay.terminate();
	relay.wait(10);

	EXPECT_TRUE(c.exited && c.exit_status == 0) << c.out << c.err;
	EXPECT_TRUE(s.exited && s.exit_status == 0) << s.out << s.err;
	EXPECT_TRUE(sanitizer_quiet(c)) << c.err;
	EXPECT_TRUE(sanitizer_quiet(s)) << s.err;

	const auto server_lines = lines_of(s.out), client_lines = lines_of(c.out);
	const std::string result = first(server_lines, "RESULT");
	EXPECT_EQ(result.rfind("reliable=" + messages + "," + messages + "," + messages +
				" unreliable=", 0), 0u) << result;
	EXPECT_NE(result.find(" errors=0 "), std::string::npos) << s.out;
	// Unreliable messages come at most once: the server counts each index
	// once and reports any repeat as an error.
	EXPECT_EQ(server_lines.count("ERROR"), 0u);

	// The largest reliable message arrives whole.
	const std::string big = first(client_lines, "BIG");
	EXPECT_EQ(big.rfind("16219663 ", 0), 0u) << big;
	EXPECT_EQ(first(server_lines, "BIG"), big);

	// On the wire, before the relay drops anything: the client's hello and
	// the server's acknowledgement of it, byte for byte.
	const std::string wire = read_file(log);
	const auto c2s = logged(wire, "C2S"), s2c = logged(wire, "S2C");
	ASSERT_FALSE(c2s.empty());
	EXPECT_EQ(c2s[0], "4f457403000000" "03ffdc" "01");
	std::string ack, set_peer_id;
	for (const std::string &d : s2c) {
		if (ack.empty() && d.size() == 22 && d.compare(14, 4, "0000") == 0)
			ack = d;
		if (set_peer_id.empty() && d.compare(14, 10, "03ffdc0001") == 0)
			set_peer_id = d;
	}
	EXPECT_EQ(ack, "4f457403000100" "0000ffdc");
	// The id the server gave, after the server's first reliable header.
	EXPECT_EQ(set_peer_id.substr(0, 24), "4f457403000100" "03ffdc0001");
	EXPECT_EQ(set_peer_id.size(), 28u);
	const std::string connected = first(client_lines, "CONNECTED");
	EXPECT_EQ(std::stoul(set_peer_id.substr(24), nullptr, 16), std::stoul(connected));

	// Every channel met loss, duplicates and reordering on the way to the
	// server, and lost acknowledgements on the way back.
	for (int channel = 0; channel < 3; ++channel) {
		SCOPED_TRACE("channel " + std::to_string(channel));
		auto c2s_counts = channel_counts(wire, "C2S", channel);
		EXPECT_GT(c2s_counts["dropped"], 0);
		EXPECT_GT(c2s_counts["duplicated"], 0);
		EXPECT_GT(c2s_counts["reordered"], 0);
		EXPECT_GT(channel_counts(wire, "S2C", channel)["dropped"], 0);
	}
}

} // namespace
