/*
 * Reads and writes config.json and decides where it lives. decodeConfig fills a Config from JSON
 * text, and encodeConfig writes the same keys back, so a key added to one must be added to the
 * other. loadConfig puts the first-run choices on top, and saveConfigFile stores a record in the
 * folder that dataDir names.
 */
#include "core/config.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/files.h"
#include "core/json_text.h"
#include "crypto/crypto.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// A value of the wrong type leaves the field at its default; the other fields still load.
void readText(const nlohmann::json& obj, const char* key, std::string& out) {
  if (auto it = obj.find(key); it != obj.end() && it->is_string()) out = it->get<std::string>();
}
void readBool(const nlohmann::json& obj, const char* key, bool& out) {
  if (auto it = obj.find(key); it != obj.end() && it->is_boolean()) out = it->get<bool>();
}
void readInt(const nlohmann::json& obj, const char* key, long long& out) {
  // A number written as 5.0 is a float to the parser and is not taken.
  if (auto it = obj.find(key); it != obj.end() && it->is_number_integer()) out = it->get<long long>();
}

std::optional<std::vector<Chat>> readChats(const nlohmann::json& obj) {
  auto it = obj.find("chats");
  // No list stays distinct from an empty one: encodeConfig writes the first back as null and the
  // second as an empty array.
  if (it == obj.end() || !it->is_array()) return std::nullopt;
  std::vector<Chat> chats;
  for (const auto& item : *it) {
    Chat c;
    if (item.is_object()) {
      readText(item, "secret", c.Secret);
      readText(item, "name", c.Name);
      readInt(item, "mv", c.Mv);
      readBool(item, "legacy", c.Legacy);
    }
    // An entry that is not an object still adds a default Chat, whose empty secret makes
    // rebuildRoomsLocked pass over it.
    chats.push_back(std::move(c));
  }
  return chats;
}

}  // namespace

std::string dataDir() {
  if (std::string env = envText("VQ_DATA_DIR"); !env.empty()) return env;
  std::string base = userConfigDir();
  if (base.empty()) base = utf8Of(fs::temp_directory_path());
  return utf8Of(pathFromUtf8(base) / "Velquin");
}

std::string newToken() {
  auto raw = crypto::randomArray<24>();
  return toHex(raw);
}

Config decodeConfig(const std::string& text) {
  Config c;
  // With exceptions turned off, damaged text gives a discarded value, which is not an object, so
  // the defaults come back.
  auto obj = nlohmann::json::parse(text, nullptr, false);
  if (obj.is_object()) {
    readText(obj, "token", c.Token);
    readInt(obj, "port", c.Port);
    readText(obj, "meId", c.MeID);
    readText(obj, "meName", c.MeName);
    readText(obj, "meColor", c.MeColor);
    readText(obj, "meEk", c.MeEK);
    readText(obj, "mePh", c.MePh);
    readBool(obj, "hide", c.Hide);
    c.Chats = readChats(obj);
    readBool(obj, "autostart", c.Autostart);
    readBool(obj, "asked", c.Asked);
    readText(obj, "exePath", c.ExePath);
    readBool(obj, "setupDone", c.SetupDone);
  }
  return c;
}

Config loadConfig() {
  Config c;
  std::ifstream in(pathFromUtf8(dataDir()) / "config.json", std::ios::binary);
  if (in) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    c = decodeConfig(text);  // an empty or damaged file counts as existing: no autostart
  } else {
    c.Autostart = true;  // first run: start with the system unless the user says otherwise
  }
  // The new token lives in memory until a later save; loading does not write it.
  if (c.Token.empty()) c.Token = newToken();
  return c;
}

std::string encodeConfig(const Config& c) {
  ojson o;
  o["token"] = c.Token;
  o["port"] = c.Port;
  o["meId"] = c.MeID;
  o["meName"] = c.MeName;
  // Left out when empty, which is also what decodeConfig gives for a missing key.
  if (!c.MeColor.empty()) o["meColor"] = c.MeColor;
  if (!c.MeEK.empty()) o["meEk"] = c.MeEK;
  if (!c.MePh.empty()) o["mePh"] = c.MePh;
  if (c.Hide) o["hide"] = true;
  if (c.Chats) {
    o["chats"] = ojson::array();
    for (const auto& chat : *c.Chats) {
      ojson e;
      e["secret"] = chat.Secret;
      e["name"] = chat.Name;
      if (chat.Mv != 0) e["mv"] = chat.Mv;
      if (chat.Legacy) e["legacy"] = true;
      o["chats"].push_back(std::move(e));
    }
  } else {
    o["chats"] = nullptr;
  }
  o["autostart"] = c.Autostart;
  o["asked"] = c.Asked;
  o["exePath"] = c.ExePath;
  o["setupDone"] = c.SetupDone;
  return dumpJson(o, 2);
}

void saveConfigFile(const Config& c) {
  std::string dir = dataDir();
  // replaceFile does not create the folder, so it has to exist first.
  makePrivateDir(dir);
  replaceFile(dir, "config.json", "config.json.tmp", encodeConfig(c));
}

}  // namespace vq
