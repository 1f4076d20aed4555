#pragma once
// JSON values crossing the page bridge keep their key order (records are written field by field).
#include <nlohmann/json.hpp>

namespace quillora {
using Json = nlohmann::ordered_json;
}
