// What only the Windows side has: wide-character paths and environment, the
// console writer, the search for the server on PATH, and what the executable
// carries (resources, asset table).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "assets/asset_resolver.h"
#include "assets/asset_table.h"
#include "log.h"
#include "platform/console.h"
#include "platform/process.h"
#include "port_file.h"
#include "test_platform.h"
#include "utf8.h"

namespace keelory_ai_desktop_lib {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder whose name holds non-ASCII bytes, so every path built
// under root_ goes through wide-character conversion. TearDown removes the folder with everything
// the test wrote.
class WindowsPlatform : public testing::Test {
 protected:
  void SetUp() override { root_ = test::make_temporary_folder("keelory-win-\xc3\x98ystein"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Restores a variable of the environment when it goes.
class SavedVariable {
 public:
  // Captures the variable's value, or none when it is unset; the destructor writes it back, or
  // unsets the variable when it had none.
  explicit SavedVariable(const char* name) : name_(name), value_(test::environment(name)) {}
  ~SavedVariable() { test::set_environment(name_, value_); }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  // name_ points at the caller's string; every use here passes a literal, which outlives the
  // object.
  const char* name_;
  std::optional<std::string> value_;
};

TEST_F(WindowsPlatform, PortFileIsUnderAppDataWhateverLettersItsPathHas) {
  SavedVariable saved("APPDATA");
  // APPDATA names a folder with non-ASCII characters, so default_port_file_location must read the
  // variable as wide text and turn it into the same path.
  const fs::path app_data = root_ / utf8::path_from_text("Roaming \xe6\xb5\xb7 \xc3\xa9t\xc3\xa9");
  test::set_environment("APPDATA", utf8::path_text(app_data));
  const auto location = default_port_file_location();
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(*location, app_data / "Keelory" / "api.port");

  fs::create_directories(location->parent_path());
  // The leading blank and the CRLF ending are written on purpose; read_port_file must still yield
  // 8123.
  std::ofstream(*location, std::ios::binary) << " 8123\r\n";
  EXPECT_EQ(read_port_file(*location), 8123);

  // With APPDATA unset there is no location at all.
  test::set_environment("APPDATA", std::nullopt);
  EXPECT_EQ(default_port_file_location(), std::nullopt);
}

TEST_F(WindowsPlatform, EnvironmentIsReadAndPassedOnAsUtf8) {
  SavedVariable saved("KEELORY_TEST_VALUE");
  const std::string value = "B\xc3\xa5t \xe2\x9a\x93";
  test::set_environment("KEELORY_TEST_VALUE", value);
  EXPECT_EQ(platform::environment_variable("KEELORY_TEST_VALUE"), value);
  const auto environment = platform::current_environment();
  // The value must appear unchanged as a "NAME=value" entry in the UTF-8 list that
  // current_environment builds.
  EXPECT_NE(std::find(environment.begin(), environment.end(), "KEELORY_TEST_VALUE=" + value),
            environment.end());
  test::set_environment("KEELORY_TEST_VALUE", std::nullopt);
  EXPECT_EQ(platform::environment_variable("KEELORY_TEST_VALUE"), std::nullopt);
}

TEST_F(WindowsPlatform, SearchPathEntryIsFoundInAnyCase) {
  // "Path" and "path" must count too, and an entry with an empty value still sets the search path.
  for (const char* entry : {"PATH=C:\\x", "Path=C:\\x", "path="}) {
    EXPECT_TRUE(platform::sets_search_path(entry)) << entry;
  }
  // Prefix and suffix matches do not count: only a name that is exactly PATH, in any case,
  // followed by "=".
  for (const char* entry : {"PATHEXT=.EXE", "XPATH=1", "PAT=1", ""}) {
    EXPECT_FALSE(platform::sets_search_path(entry)) << entry;
  }
}

TEST_F(WindowsPlatform, ServerIsFoundBesideTheHostElseOnPath) {
  SavedVariable saved("PATH");
  const fs::path beside = root_ / "resources" / "keelory-api";
  const fs::path elsewhere = root_ / utf8::path_from_text("Programme \xc3\xbc");
  fs::create_directories(beside);
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keelory-api.exe") << "MZ";
  // PATH starts with a folder that does not exist, quotes the real one and ends with an empty
  // entry, so the search must skip missing folders, strip quotes and accept a trailing separator.
  test::set_environment("PATH", "C:\\nowhere;\"" + utf8::path_text(elsewhere) + "\";");

  // With no executable beside the host yet, the search falls back to PATH and finds the copy
  // there, with ".exe" added to the name.
  EXPECT_EQ(platform::locate_executable(beside, "keelory-api"), elsewhere / "keelory-api.exe");
  std::ofstream(beside / "keelory-api.exe") << "MZ";
  // Once a copy exists beside the host, it wins over PATH.
  EXPECT_EQ(platform::locate_executable(beside, "keelory-api"), beside / "keelory-api.exe");
  fs::remove(beside / "keelory-api.exe");
  test::set_environment("PATH", std::nullopt);
  // With no copy anywhere and PATH unset, the result is still the path beside the host.
  EXPECT_EQ(platform::locate_executable(beside, "keelory-api"), beside / "keelory-api.exe")
      << "the path named in the not-found line";
}

TEST_F(WindowsPlatform, ConsoleWriterNeverFailsWithoutAStream) {
  const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  // Both forms of a missing handle are tried: null and INVALID_HANDLE_VALUE.
  for (const HANDLE missing : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    ::SetStdHandle(STD_ERROR_HANDLE, missing);
    ::SetLastError(ERROR_ACCESS_DENIED);
    platform::write_console(LogStream::standard_error, "[keelory] no console \xe2\x80\xa6\n");
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "left as it was";
  }
  ::SetStdHandle(STD_ERROR_HANDLE, saved);
}

TEST_F(WindowsPlatform, ConsoleWriterWritesUtf8ToARedirectedHandle) {
  const fs::path file = root_ / "out.txt";
  // Standard output is pointed at a plain file, as when output is redirected, so the written bytes
  // can be read back and compared exactly.
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
  platform::write_console(LogStream::standard_output, "[keelory] Shutting down\xe2\x80\xa6\n");
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(handle);
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "[keelory] Shutting down\xe2\x80\xa6\n");
}

// Passing a null module to FindResourceW searches the test executable itself; each resource is
// looked up by the type and id listed here.
TEST_F(WindowsPlatform, ExecutableCarriesIconManifestAndVersion) {
  struct Resource {
    LPCWSTR type;
    LPCWSTR name;
  };
  const Resource resources[] = {
      {RT_GROUP_ICON, MAKEINTRESOURCEW(32512)},
      {RT_MANIFEST, MAKEINTRESOURCEW(1)},
      {RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO)},
  };
  for (const auto& resource : resources) {
    EXPECT_NE(::FindResourceW(nullptr, resource.name, resource.type), nullptr);
  }
}

// The table built into the executable must not be empty and must resolve "/index.html".
TEST_F(WindowsPlatform, EmbeddedAssetTableHoldsTheEntryPage) {
  const auto& assets = embedded_assets();
  ASSERT_FALSE(assets.table.empty());
  EXPECT_NE(find_asset(assets.table, "/index.html"), nullptr);
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
