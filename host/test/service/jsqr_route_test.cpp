// The built-in QR decoder at "/jsqr.js": the exact bytes the page's integrity digest names,
// served as a script that a browser may keep, behind the same guards as the page.
#include <openssl/evp.h>

#include <regex>

#include "core/bytes.h"
#include "service/jsqr_embed.h"
#include "service/service.h"
#include "test/service_fixture.h"

namespace vq {
namespace {

using test::ServiceTest;

// The digest the page loads the decoder with, as written in its loader.
std::string pageDigest() {
  // Read from the source tree at run time, so the test follows the loader when its digest changes.
  const std::string loader = test::readSourceFile("page/src/app/dialogs/jsqr-load.js");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(loader, m, std::regex(R"(JSQR_SRI\s*=\s*'(sha384-[A-Za-z0-9+/=]+)')")))
      << "no JSQR_SRI in the loader";
  // Without a match the result is empty, which can never equal a digest, so the comparison fails
  // as well.
  return m.size() > 1 ? m[1].str() : "";
}

// Builds the integrity form browsers use: the algorithm's name, a dash and the base64 of the raw
// digest. SHA-384 fills 48 bytes of the larger buffer, giving 64 characters without padding.
std::string sriOf(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha384(), nullptr);
  return "sha384-" + toBase64(ByteView(md, len));
}

TEST_F(ServiceTest, JsqrIsServedAsTheScriptThePageExpects) {
  // The query must not change the answer. A browser may keep the script for 31536000 seconds, 365
  // days, without asking again, so new content needs a new address.
  for (const std::string path : {"/jsqr.js", "/jsqr.js?v=1.4.0"}) {
    auto res = get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8") << path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=31536000, immutable") << path;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(res->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << path;
    // Compared by size, so a failure does not print the whole script; the digest below covers the
    // content.
    EXPECT_EQ(res->body.size(), jsqrScript().size()) << path;
    EXPECT_EQ(sriOf(res->body), pageDigest()) << path << ": the page would refuse this copy";
  }
  EXPECT_NE(jsqrScript().find("jsQR"), std::string_view::npos);
}

TEST_F(ServiceTest, JsqrHasThePagesGuards) {
  // The real port goes into the wrong host names, so only the name can cause the refusal.
  const std::string port = std::to_string(svc->port);
  struct Case {
    std::string what;
    httplib::Headers headers;
    int status;
  };
  // The Host must match in both name and port; even "localhost" with the right port is refused.
  // The token is not looked at: a wrong one still gets 200.
  const Case cases[] = {
      {"the page's own script request",
       {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "script"}, {"Sec-Fetch-Mode", "cors"}},
       200},
      {"no token needed", {{"X-VQ-Token", "wrong"}}, 200},
      {"under another host name", {{"Host", "localhost:" + port}}, 403},
      {"a rebound name", {{"Host", "evil.example:" + port}}, 403},
      {"on another port", {{"Host", "127.0.0.1:1"}}, 403},
      {"included by another site", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "script"}}, 403},
      {"included by a sibling site", {{"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Dest", "script"}}, 403},
  };
  for (const auto& c : cases) {
    auto res = get("/jsqr.js", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    if (c.status == 403) EXPECT_EQ(res->body, "forbidden\n") << c.what;
  }
}

TEST_F(ServiceTest, OnlyTheExactJsqrPathIsServed) {
  // Neither case, a longer path nor a final slash is forgiven.
  for (std::string p : {"/jsqr.js/", "/jsqr.js.map", "/JSQR.JS", "/jsQR.js", "/lib/jsqr.js", "/jsqr"}) {
    auto res = get(p);
    ASSERT_TRUE(res) << p;
    EXPECT_EQ(res->status, 404) << p;
    EXPECT_EQ(res->body, "404 page not found") << p;
  }
}

}  // namespace
}  // namespace vq
