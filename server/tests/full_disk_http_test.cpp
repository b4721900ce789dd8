// A full disk, for real: the data folder on a small filesystem of its own (a
// tmpfs mounted in a mount namespace of this test process, so that nothing is
// left mounted however the test ends), filled up by the test. Writes answer
// 507 and leave nothing half written; deletes keep working and make room.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "api_server_process.h"
#include "core/random.h"

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

bool write_text(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  return static_cast<bool>(out.flush());
}

// Mounts a tmpfs of `megabytes` at `folder`, seen by this process and the
// servers it starts only. As root, or else in a user namespace of its own;
// false where the system allows neither.
bool mount_small_disk(const fs::path& folder, int megabytes) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const auto uid = ::getuid();
    const auto gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(megabytes) + "m";
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Writes `file` until the filesystem refuses another byte.
void fill(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1}}) {
    const std::string bytes(chunk, 'x');
    while (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(chunk)) {
    }
  }
  ::close(fd);
}

httplib::Result upload(const ApiServerProcess& server, const httplib::Headers& who,
                       const std::string& name, const std::string& text) {
  const httplib::MultipartFormDataItems items{{"file", text, name, "text/plain"},
                                              {"system_tag", "Engines", "", ""}};
  return server.client().Post("/documents/upload", who, items);
}

json documents_of(const ApiServerProcess& server, const httplib::Headers& who) {
  const auto listed = server.client().Get("/documents/", who);
  return listed && listed->status == 200 ? json::parse(listed->body) : json();
}

std::size_t stored_files(const fs::path& data) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(data / "files")) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    ++count;
  }
  return count;
}

TEST(FullDisk, WritesAreRefusedWhole507AndDeletesStillMakeRoom) {
  if (ApiServerProcess::on_postgres()) {
    GTEST_SKIP() << "a full disk is one of the SQLite data folder on this computer; on PostgreSQL "
                    "the database and the files are on the database's own server";
  }
  const fs::path disk =
      fs::temp_directory_path() / ("keelory-full-disk-" + keelory::server::random_hex(6));
  fs::create_directories(disk);
  if (!mount_small_disk(disk, 128)) {
    fs::remove(disk);
    GTEST_SKIP() << "this system lets the test mount no filesystem of its own";
  }
  const fs::path data = disk / "data";
  {
    ApiServerProcess server({{"KEELORY_DATA_DIR", data.string()}});
    server.add_user("alice@example.com", "alice password");
    const auto alice =
        ApiServerProcess::bearer(server.sign_in("alice@example.com", "alice password"));
    const std::string manual = "Windlass service: grease the gypsy every season.\n";
    const auto kept = upload(server, alice, "windlass.txt", manual);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->status, 200) << kept->body;
    // Read before the disk fills, so that nothing is written meanwhile.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (documents_of(server, alice)[0].value("text_status", "") != "complete" &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    fill(disk / "filler");
    const std::string big(256u << 10, 'a');
    const auto refused = upload(server, alice, "log.txt", "Engine log\n" + big);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 507);
    EXPECT_EQ(json::parse(refused->body)["detail"],
              "The disk holding your Keelory data is full. Delete documents or free space on "
              "this computer.");
    EXPECT_EQ(documents_of(server, alice).size(), 1u);
    EXPECT_EQ(stored_files(data), 1u);
    // Records too, once the database finds no room for its log: each is
    // written whole or refused whole.
    const std::string details(9000, 'd');
    int status = 201;
    std::size_t written = 0;
    for (int i = 0; i < 5000 && status < 300; ++i) {
      const auto posted = server.client().Post(
          "/service-logs", alice,
          json{{"system", "Engines"}, {"technician", "Crew"}, {"details", details}}.dump(),
          "application/json");
      status = posted ? posted->status : 0;
      if (status < 300) ++written;
    }
    EXPECT_EQ(status, 507);
    const auto logs = server.client().Get("/service-logs", alice);
    ASSERT_TRUE(logs);
    EXPECT_EQ(json::parse(logs->body).size(), written);

    // The way out: a delete works on the full disk, and its room is the
    // user's to use.
    const auto id = std::to_string(json::parse(kept->body)["id"].get<long long>());
    const auto deleted = server.client().Delete("/documents/" + id, alice);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 200) << deleted->body;
    EXPECT_EQ(documents_of(server, alice).size(), 0u);
    EXPECT_EQ(stored_files(data), 0u);
    const auto again = upload(server, alice, "log.txt", "Engine log\n" + big);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
  }
  ::umount(disk.c_str());
  fs::remove_all(disk);
}

}  // namespace
