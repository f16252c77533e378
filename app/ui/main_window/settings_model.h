#pragma once
#include "core/settings_model.h"  // moved to core; kept until the window includes it directly
