/*
 * Returns a stored expected text, first overwriting it with the current one when the environment
 * variable is set, even to nothing.
 */
#include "quorvel/testing/golden.h"

#include "quorvel/testing/tempdir.h"

#include <cstdlib>
#include <fstream>

namespace quorvel::testing {

bool UpdatingGoldens() { return std::getenv("QUORVEL_UPDATE_GOLDENS") != nullptr; }

std::string Golden(const std::filesystem::path& path, const std::string& now)
{
    // The temporary stream closes at the end of this statement, so ReadFile sees the new bytes.
    if (UpdatingGoldens()) std::ofstream(path, std::ios::binary | std::ios::trunc) << now;
    return ReadFile(path);
}

}  // namespace quorvel::testing
