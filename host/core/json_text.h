// JSON text in the host's house style: "<", ">" and "&" escaped inside texts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vq {

using ojson = nlohmann::ordered_json;

// indent < 0 gives the compact form. Invalid UTF-8 is replaced, never thrown on.
std::string dumpJson(const ojson& v, int indent = -1);

}  // namespace vq
