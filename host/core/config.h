// The data folder, config.json and its safe writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vq {

struct Chat {
  std::string Secret;
  std::string Name;
  long long Mv = 0;
  bool Legacy = false;
  bool operator==(const Chat&) const = default;
};

struct Config {
  std::string Token;
  long long Port = 0;
  std::string MeID;
  std::string MeName;
  std::string MeColor;
  std::string MeEK;
  std::string MePh;
  bool Hide = false;
  std::optional<std::vector<Chat>> Chats;  // null until the page reports a list
  bool Autostart = false;
  bool Asked = false;
  std::string ExePath;
  bool SetupDone = false;
};

// VQ_DATA_DIR when set and not empty, else the user's configuration folder + "Velquin".
std::string dataDir();

// Reads config.json with the defaults of a first run; never fails.
Config loadConfig();
Config decodeConfig(const std::string& text);
// The exact file form: two-blank indent, keys in record order, HTML-safe escapes.
std::string encodeConfig(const Config& c);
// Writes through config.json.tmp and one rename; failures are silent.
void saveConfigFile(const Config& c);

// 24 random bytes as 48 lower-case hex characters.
std::string newToken();

}  // namespace vq
