/*
 * Tests the content security policy builder. It checks the fixed directive order with
 * settings-derived hosts slotted in, and that sources on port 8000 are dropped when the local API
 * is off. It also covers digest insertion for HTML pages, origin extraction from settings URLs,
 * and the build-time policy taken from the settings file.
 */
#include "assets/content_policy.h"

#include <gtest/gtest.h>

namespace keelory_ai_desktop_lib {
namespace {

TEST(ContentPolicy, DirectivesInOrderEachEndingInSemicolon) {
  PolicySources sources;
  sources.cloud_api_origin = "https://api.keelory.example";
  sources.identity_endpoint = "https://cognito-idp.eu-west-2.amazonaws.com";
  sources.font_stylesheet_host = "https://fonts.googleapis.com";
  sources.font_file_host = "https://fonts.gstatic.com";
  EXPECT_EQ(build_content_policy(sources),
            "default-src 'self'; base-uri 'self'; object-src 'none'; frame-ancestors 'none'; "
            "form-action 'self'; img-src 'self' asset: data: blob:; "
            "font-src 'self' https://fonts.gstatic.com data:; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
            "script-src 'self' 'unsafe-inline'; "
            "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost "
            "http://localhost:1420 ws://localhost:1420 http://127.0.0.1:1420 ws://127.0.0.1:1420 "
            "http://127.0.0.1:8000 http://localhost:8000 https://api.keelory.example "
            "https://cognito-idp.eu-west-2.amazonaws.com https://*.amazonaws.com; "
            "media-src 'self' blob: data:;");
}

TEST(ContentPolicy, WithoutTheLocalApiNoSourceReachesItsPort) {
  PolicySources sources;
  sources.identity_override = "http://localhost:8000";  // the local sign-in service
  sources.cloud_api_origin = "https://api.keelory.example";
  sources.local_api = false;
  const std::string policy = build_content_policy(sources);
  // The override itself points at localhost:8000, yet no ":8000" may appear. Turning off local_api
  // drops that port even from an override, while the cloud origin stays.
  EXPECT_EQ(policy.find(":8000"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self' ipc: "), std::string::npos) << policy;
  EXPECT_NE(policy.find("https://api.keelory.example"), std::string::npos) << policy;
  EXPECT_EQ(build_time_content_policy_without_local_api().find(":8000"), std::string::npos);
}

TEST(ContentPolicy, HtmlPolicyAppendsDigestsToScriptSrcOnly) {
  const std::string_view digests[] = {"'sha256-a='", "'sha256-b='"};
  const std::string_view inline_digests[] = {"'sha256-c='"};
  // Regular digests come first, then inline digests, all before script-src's semicolon. style-src,
  // with the same 'unsafe-inline', stays untouched.
  EXPECT_EQ(html_content_policy("default-src 'self'; script-src 'self' 'unsafe-inline'; "
                                "style-src 'self' 'unsafe-inline';",
                                digests, inline_digests),
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-a=' 'sha256-b=' "
            "'sha256-c='; style-src 'self' 'unsafe-inline';");
}

TEST(ContentPolicy, OriginsFromSettings) {
  // The origin keeps scheme, host and port and drops the path; empty or unparsable input gives an
  // empty string.
  EXPECT_EQ(url_origin("https://api.keelory.example/v1/"), "https://api.keelory.example");
  EXPECT_EQ(url_origin("http://localhost:8000/identity"), "http://localhost:8000");
  EXPECT_EQ(url_origin(""), "");
  EXPECT_EQ(url_origin("not a url"), "");
  // The region is the part of the pool id before the underscore; an id without one gives an empty
  // endpoint.
  EXPECT_EQ(identity_endpoint_for_pool("eu-west-2_AbC123"),
            "https://cognito-idp.eu-west-2.amazonaws.com");
  EXPECT_EQ(identity_endpoint_for_pool("nopool"), "");
}

TEST(ContentPolicy, BuildTimePolicyComesFromTheSettingsFile) {
  const std::string& policy = build_time_content_policy();
  // Only the ends and the font hosts are checked, so the test holds whatever other hosts the
  // settings file carries.
  EXPECT_TRUE(policy.starts_with("default-src 'self'; "));
  EXPECT_TRUE(policy.ends_with("media-src 'self' blob: data:;"));
  EXPECT_NE(policy.find("https://fonts.googleapis.com"), std::string::npos);
  EXPECT_NE(policy.find("https://fonts.gstatic.com"), std::string::npos);
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
