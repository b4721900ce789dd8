/*
 * Tests how the file that names the API server's port is read: the text the parser accepts, where
 * the file is looked for, and what a missing file yields. The parser table fixes the grammar.
 * White space around the number, including Unicode white space, and a single leading plus are
 * accepted. Anything else names no port, including values above 65535 and text that is not valid
 * UTF-8.
 */
#include "port_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace keelory_ai_desktop_lib {
namespace {

TEST(PortFile, ParsesOnlyTheAllowedForm) {
  struct Case {
    std::string content;
    std::optional<std::uint16_t> port;
  };
  // 0 and 65535 are the ends of the accepted range. 00080 shows that leading zeros are read as
  // decimal and give 80. The twenty-digit case checks that overflow is refused and does not wrap.
  const Case cases[] = {
      {"8123", 8123},
      {"  8123 \n", 8123},
      {"\t8123\r\n", 8123},
      {"\u00a08123\u3000", 8123},  // Unicode white space, not only ASCII
      {"+8123", 8123},
      {"0", 0},
      {"65535", 65535},
      {"00080", 80},
      {"-1", std::nullopt},
      {"65536", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"81a23", std::nullopt},
      {"port 8123", std::nullopt},
      {"++8123", std::nullopt},
      {"+", std::nullopt},
      {"8 123", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"\xff"
       "8123",
       std::nullopt},                      // not UTF-8
      {"8123\xc0\x80", std::nullopt},      // overlong encoding
      {"\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits are not decimal digits here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_port_file(c.content), c.port) << "content: \"" << c.content << "\"";
  }
}

TEST(PortFile, LocationFollowsXdgConfigHomeThenHome) {
  // The original values are copied into strings so they can be restored at the end, because a
  // later setenv may invalidate the pointers that getenv returned.
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string xdg = saved_xdg ? saved_xdg : "";
  const std::string home = saved_home ? saved_home : "";

  setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  setenv("HOME", "/home/sailor", 1);
  EXPECT_EQ(default_port_file_location(), std::filesystem::path("/tmp/xdg/Keelory/api.port"));
  // An empty XDG_CONFIG_HOME is expected to count as unset, so the location falls back to
  // HOME/.config.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(default_port_file_location(),
            std::filesystem::path("/home/sailor/.config/Keelory/api.port"));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // With neither variable set, the result is no location at all and never a relative path.
  EXPECT_EQ(default_port_file_location(), std::nullopt);

  if (saved_xdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (saved_home) setenv("HOME", home.c_str(), 1);
}

TEST(PortFile, MissingFileNamesNoPort) {
  EXPECT_EQ(read_port_file("/nonexistent/Keelory/api.port"), std::nullopt);
  const auto path = std::filesystem::temp_directory_path() / "keelory-port-file-test";
  // The leading space is accepted here just as parse_port_file accepts it.
  std::ofstream(path) << " 8123\n";
  EXPECT_EQ(read_port_file(path), 8123);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
