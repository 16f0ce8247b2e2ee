// Stand-ins for the two login answers of a client joining the real server,
// for tests whose subject comes after the login: the SRP challenge is
// answered from the client's own auth data, and the acceptance starts the
// join at once and is noted for the test to wait on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/crypto/srp.h"
#include "client/core/client.h"
#include "client/core/client_commands.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"

namespace vxtest
{

struct SrpLoginStandIns
{
	// Puts both stand-ins into the table and clears the acceptance.
	static void install(ToClientCommandEntry *table)
	{
		table[TOCLIENT_SRP_BYTES_S_B].handler = &answerChallenge;
		table[TOCLIENT_AUTH_ACCEPT].handler = &acceptAndJoin;
		accepted() = false;
	}

	static bool &accepted()
	{
		static bool seen = false;
		return seen;
	}

	static void answerChallenge(Client &client, NetworkPacket *pkt)
	{
		std::string salt, bytes_B;
		*pkt >> salt >> bytes_B;
		unsigned char *bytes_M = nullptr;
		size_t len_M = 0;
		srp_user_process_challenge((SRPUser *)client.getAuthData(),
				(const unsigned char *)salt.data(), salt.size(),
				(const unsigned char *)bytes_B.data(), bytes_B.size(), &bytes_M, &len_M);
		ASSERT_NE(bytes_M, nullptr);
		client.sendSrpBytesM(std::string((const char *)bytes_M, len_M));
	}

	static void acceptAndJoin(Client &client, NetworkPacket *)
	{
		client.deleteAuthData();
		client.setState(LC_Init);
		client.sendInit2("");
		accepted() = true;
	}
};

} // namespace vxtest
