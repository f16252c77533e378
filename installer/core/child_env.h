#pragma once
// The environment handed to the installation engine.
#include <string>
#include <vector>

namespace zelvo::install {

// Every entry of `inherited` ("NAME=value", in order) except those named `name` in any letter case,
// then "name=value" at the end. Entries whose name starts with "=" (per-drive folders) are kept.
template <class Str>
std::vector<Str> environment_with(const std::vector<Str>& inherited, const Str& name, const Str& value);

}  // namespace zelvo::install
