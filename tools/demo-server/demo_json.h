#pragma once

#include <nlohmann/json.hpp>

namespace talvora::demo {
using Json = nlohmann::ordered_json;
}
