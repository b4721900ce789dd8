// Listening sockets from /proc/net/tcp{,6}; their holders from /proc/<pid>/fd.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "listeners.h"

namespace keelory_ai_desktop_lib::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListenState = "0A";

// Local addresses from which a connection to 127.0.0.1 is accepted, as the
// kernel prints them: 127.0.0.1 and 0.0.0.0; ::, and ::ffff:127.0.0.1.
bool accepts_loopback(std::string_view address) {
  return address == "0100007F" || address == "00000000" ||
         address == "00000000000000000000000000000000" ||
         address == "0000000000000000FFFF00000100007F";
}

// Socket inodes listening on the port, from the kernel's socket tables.
std::set<std::string> listening_sockets(std::uint16_t port) {
  std::set<std::string> inodes;
  // Both the IPv4 and IPv6 tables are read. A table that cannot be opened yields no lines and adds
  // nothing.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // A line without all ten leading fields is skipped. The inode is the tenth field.
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode)) {
        continue;
      }
      const auto colon = local.find(':');
      if (state != kListenState || colon == std::string::npos) continue;
      unsigned long local_port = 0;
      try {
        // The port after the colon is hexadecimal, so "0100007F:1F40" gives 0x1F40, which is 8000.
        // A port that fails to parse skips the line.
        local_port = std::stoul(local.substr(colon + 1), nullptr, 16);
      } catch (const std::exception&) {
        continue;
      }
      // Inode "0" is skipped. Matches are stored as "socket:[N]", the form that /proc/<pid>/fd
      // link targets take, so they compare directly.
      if (local_port == port && accepts_loopback(std::string_view(local).substr(0, colon)) &&
          inode != "0") {
        inodes.insert("socket:[" + inode + "]");
      }
    }
  }
  return inodes;
}

bool holds_any(const fs::path& process, const std::set<std::string>& sockets) {
  std::error_code error;
  // An error, such as a process whose fd folder this user cannot read, ends the walk quietly. That
  // process then counts as not holding the socket.
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code link_error;
    const fs::path target = fs::read_symlink(fd->path(), link_error);
    if (!link_error && sockets.contains(target.string())) return true;
  }
  return false;
}

}  // namespace

bool process_listens_on(unsigned long id, std::uint16_t port) noexcept {
  try {
    const auto sockets = listening_sockets(port);
    // When no socket listens on the port, the process's descriptors are never read.
    return !sockets.empty() && holds_any(fs::path("/proc") / std::to_string(id), sockets);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<ListeningProcess> loopback_listener(std::uint16_t port) noexcept {
  try {
    const auto sockets = listening_sockets(port);
    if (sockets.empty()) return std::nullopt;
    std::error_code error;
    // The first process found holding one of the sockets is returned, in directory iteration
    // order.
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      // Only all-digit entries of /proc are processes.
      if (name.empty() || !std::all_of(name.begin(), name.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; })) {
        continue;
      }
      if (!holds_any(entry->path(), sockets)) continue;
      // A number too large for stoul throws, and the catch below turns that into none.
      ListeningProcess found{.id = std::stoul(name), .name = {}};
      std::ifstream comm(entry->path() / "comm");
      // When comm cannot be read, the name stays empty but the id is still returned.
      std::getline(comm, found.name);
      return found;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace keelory_ai_desktop_lib::platform
