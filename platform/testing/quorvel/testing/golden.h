// The reviewed golden files the tests compare against. QUORVEL_UPDATE_GOLDENS=1 (any value)
// writes what the run made over them, in every folder alike; review the diff before committing.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::testing {

// Whether this run writes the goldens anew (QUORVEL_UPDATE_GOLDENS set).
bool UpdatingGoldens();

// The golden file's bytes (empty when missing), after writing `now` over it when updating.
std::string Golden(const std::filesystem::path& path, const std::string& now);

}  // namespace quorvel::testing
