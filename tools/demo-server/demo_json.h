#pragma once

#include "domain/json/json.h"

namespace talvora::demo {
using talvora::Json;
}
