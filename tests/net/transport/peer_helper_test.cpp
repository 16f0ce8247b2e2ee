#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/system/log.h"
#include "net/transport/peer.h"
#include "tests/net/transport/fake_connection.h"

using namespace con;

namespace
{

const Address helper_peer_addr(127, 0, 0, 1, 40000);

class CountedPeer : public UDPPeer
{
public:
	CountedPeer(std::atomic<int> &deleted, PeerOwner *con) :
		UDPPeer(2, helper_peer_addr, con), m_deleted(deleted)
	{}
	~CountedPeer() override { m_deleted++; }

private:
	std::atomic<int> &m_deleted;
};

} // namespace

TEST(PeerHelper, DroppedPeerLivesUntilItsLastHolderLetsGo)
{
	vxtest::FakeConnection con;
	std::atomic<int> deleted{0};
	Peer *peer = new CountedPeer(deleted, &con);
	{
		PeerHelper a(peer), b(peer);
		ASSERT_TRUE(a && b);
		peer->Drop(); // out of the table
		EXPECT_EQ(deleted, 0);
		EXPECT_TRUE(peer->isPendingDeletion());
		// A peer pending deletion cannot be taken again.
		PeerHelper c(peer);
		EXPECT_FALSE(c);
		a.release();
		EXPECT_EQ(deleted, 0);
		EXPECT_EQ(b->id, 2);
	}
	EXPECT_EQ(deleted, 1);

	// Unheld, it goes at once.
	Peer *lone = new CountedPeer(deleted, &con);
	lone->Drop();
	EXPECT_EQ(deleted, 2);
}

TEST(PeerHelper, AssignmentMovesToTheNextPeer)
{
	vxtest::FakeConnection con;
	std::atomic<int> deleted{0};
	Peer *first = new CountedPeer(deleted, &con);
	Peer *second = new CountedPeer(deleted, &con);
	PeerHelper h(first);
	first->Drop();
	h = second; // lets go of the first, which was its last holder
	EXPECT_EQ(deleted, 1);
	EXPECT_EQ(h.get(), second);
	PeerHelper moved(std::move(h));
	EXPECT_FALSE(h);
	h = nullptr;
	second->Drop();
	EXPECT_EQ(deleted, 1);
	moved.release();
	EXPECT_EQ(deleted, 2);
}

// Threads take and release a peer while another removes it: whichever
// lets go last deletes it, exactly once, and never while it is used.
TEST(PeerHelper, RemovalRacesWithHolders)
{
	vxtest::FakeConnection con;
	for (int round = 0; round < 50; ++round) {
		std::atomic<int> deleted{0};
		Peer *peer = new CountedPeer(deleted, &con);
		// The table: holders look the peer up under its lock, as the
		// connection does.
		std::mutex table_mutex;
		Peer *table = peer;
		std::atomic<bool> go{false};

		std::vector<std::thread> holders;
		for (int t = 0; t < 3; ++t) {
			holders.emplace_back([&] {
				while (!go) {
				}
				for (int i = 0; i < 200; ++i) {
					PeerHelper h;
					{
						std::lock_guard<std::mutex> lock(table_mutex);
						if (!table)
							return;
						h = table;
					}
					if (h) {
						// Use it: it must still be whole.
						std::string reason;
						h->isTimedOut(100.0f, reason);
						static_cast<UDPPeer *>(h.get())->channels[0].readNextIncomingSeqNum();
					}
				}
			});
		}
		go = true;
		std::this_thread::yield();
		Peer *removed;
		{
			std::lock_guard<std::mutex> lock(table_mutex);
			removed = table;
			table = nullptr;
		}
		removed->Drop();
		for (auto &t : holders)
			t.join();
		EXPECT_EQ(deleted, 1);
	}
}

TEST(PeerHelperDeathTest, ReleaseAtZeroStopsTheProcess)
{
	vxtest::FakeConnection con;
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				UDPPeer peer(2, helper_peer_addr, &con);
				peer.DecUseCount();
			},
			"holders > 0");
}

TEST(PeerHelperDeathTest, DeletingAHeldPeerStopsTheProcess)
{
	vxtest::FakeConnection con;
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				Peer *peer = new UDPPeer(2, helper_peer_addr, &con);
				PeerHelper h(peer);
				delete peer;
			},
			"Reference counting failure");
}
