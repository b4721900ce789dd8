#pragma once

// What the supervisor tests need of the operating system, one file per
// platform like the host's own seams.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace keelory_ai_desktop_lib::test {

// A socket listening on 127.0.0.1:port for as long as it lives. Never inherited
// by the processes the tests start.
class Listener {
 public:
  explicit Listener(std::uint16_t port);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool ok() const { return ok_; }

 private:
  std::intptr_t socket_;
  bool ok_ = false;
};

unsigned long current_process_id();

// Sets (or, with none, removes) a variable of this process's environment, in
// UTF-8; the processes it starts inherit it.
void set_environment(const char* name, const std::optional<std::string>& value);
std::optional<std::string> environment(const char* name);

// A new empty folder under the system's temporary folder whose name holds
// `stem` (UTF-8, non-ASCII letters welcome).
std::filesystem::path make_temporary_folder(const std::string& stem);

// The stand-in server program (keelory-fake-api).
std::filesystem::path fake_api_program();

// Puts the program at `program` where the host looks for its server.
void install_program(const std::filesystem::path& program, const std::filesystem::path& as);

// Whether process `id` has ended and left nothing behind (on POSIX: reaped).
bool process_gone(unsigned long id);

// Runs a program with no arguments and this process's environment, waits for
// it and returns its exit status (-1 when it could not be run).
int run_program(const std::filesystem::path& program);

// Ends process `id` (a child of this process) at once and waits for it.
void kill_process(unsigned long id);

}  // namespace keelory_ai_desktop_lib::test
