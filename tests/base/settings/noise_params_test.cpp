// Noise parameters: their defaults and the text of their flags.
#include <gtest/gtest.h>

#include "base/settings/noise_params.h"
#include "base/settings/settings.h"

namespace
{

TEST(NoiseParams, DefaultsAndFlagText)
{
	NoiseParams np;
	EXPECT_EQ(np.spread, v3f(250, 250, 250));
	EXPECT_EQ(np.seed, 12345);
	EXPECT_EQ(np.octaves, 3);
	EXPECT_EQ(np.flags, NOISE_FLAG_DEFAULTS);
	EXPECT_EQ(writeFlagString(NOISE_FLAG_EASED | NOISE_FLAG_ABSVALUE, flagdesc_noiseparams, 0x1f),
			"nodefaults, eased, absvalue, nopointbuffer, nosimplex");
	u32 mask;
	EXPECT_EQ(readFlagString("eased, simplex", flagdesc_noiseparams, &mask),
			NOISE_FLAG_EASED | NOISE_FLAG_SIMPLEX);
}

} // namespace
