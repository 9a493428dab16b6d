/*
 * Builds the served page by splicing text: desktopRecord writes a script element whose values
 * jsString quotes, and pageWithRecord inserts that record into the document.
 */
#include "service/service_page.h"

#include <cstdio>

#include "core/about.h"

namespace vq {

std::string jsString(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
      // "</script>" inside the text must not end the element.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      // Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole.
      out += ch;
    }
  }
  return out + "\"";
}

std::string desktopRecord(std::string_view token, std::string_view extra) {
  std::string r = "<script>window.VQ_DESKTOP={token:" + jsString(token) + ",version:" + jsString(kVersion) +
                  "};</script><link rel=\"icon\" href=\"/icon.png\">";
  r += extra;
  return r;
}

std::string pageWithRecord(std::string_view document, std::string_view record) {
  // The match is exact: "<HEAD>" or a head tag with attributes is not found, and the page then
  // goes out without its record.
  constexpr std::string_view kHead = "<head>";
  size_t at = document.find(kHead);
  if (at == std::string_view::npos) return std::string(document);
  std::string out;
  out.reserve(document.size() + record.size());
  out.append(document.substr(0, at + kHead.size()));
  out.append(record);
  out.append(document.substr(at + kHead.size()));
  return out;
}

}  // namespace vq
