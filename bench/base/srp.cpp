// One SRP-6a login in the 2048-bit group, each side on its own, and the
// making of a stored verifier.
#include <benchmark/benchmark.h>

#include <string>

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"

namespace
{

const unsigned char *ucp(const std::string &s)
{
	return reinterpret_cast<const unsigned char *>(s.data());
}

struct Fixture
{
	std::string salt, verifier, A;
	Fixture()
	{
		generate_srp_verifier_and_salt("alice", "password", &verifier, &salt);
		SRPUser *usr = srp_user_new(SRP_SHA256, SRP_NG_2048, "alice", "alice",
			ucp(std::string("password")), 8, nullptr, nullptr);
		unsigned char *A_ptr;
		size_t A_len;
		srp_user_start_authentication(usr, nullptr, nullptr, 0, &A_ptr, &A_len);
		A.assign(reinterpret_cast<char *>(A_ptr), A_len);
		srp_user_delete(usr);
	}
};

const Fixture &fixture()
{
	static Fixture f;
	return f;
}

void BM_ServerVerifierNewAndVerify(benchmark::State &state)
{
	const Fixture &f = fixture();
	const unsigned char M[32] = {};
	for (auto _ : state) {
		unsigned char *B;
		size_t B_len;
		SRPVerifier *ver = srp_verifier_new(SRP_SHA256, SRP_NG_2048, "alice",
			ucp(f.salt), f.salt.size(), ucp(f.verifier), f.verifier.size(),
			ucp(f.A), f.A.size(), nullptr, 0, &B, &B_len, nullptr, nullptr);
		unsigned char *HAMK;
		srp_verifier_verify_session(ver, M, &HAMK);
		benchmark::DoNotOptimize(HAMK);
		srp_verifier_delete(ver);
	}
	state.counters["logins/s"] = benchmark::Counter((double)state.iterations(),
		benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerVerifierNewAndVerify)->Unit(benchmark::kMillisecond);

void BM_ClientStartAndProcessChallenge(benchmark::State &state)
{
	const Fixture &f = fixture();
	// Any B below N serves: the cost is the same exponentiations.
	const std::string B = f.A;
	const std::string pw = "password";
	for (auto _ : state) {
		SRPUser *usr = srp_user_new(SRP_SHA256, SRP_NG_2048, "alice", "alice",
			ucp(pw), pw.size(), nullptr, nullptr);
		unsigned char *A;
		size_t A_len;
		srp_user_start_authentication(usr, nullptr, nullptr, 0, &A, &A_len);
		unsigned char *M;
		size_t M_len;
		srp_user_process_challenge(usr, ucp(f.salt), f.salt.size(), ucp(B), B.size(),
			&M, &M_len);
		benchmark::DoNotOptimize(M);
		srp_user_delete(usr);
	}
	state.counters["logins/s"] = benchmark::Counter((double)state.iterations(),
		benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClientStartAndProcessChallenge)->Unit(benchmark::kMillisecond);

void BM_VerifierCreation(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(get_encoded_srp_verifier("alice", "password"));
}
BENCHMARK(BM_VerifierCreation)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
