#pragma once

#include "core/json/json.h"

namespace talvora::demo {
using talvora::Json;
}
