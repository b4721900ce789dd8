// Listening sockets and their owners from the TCP table (IP Helper).
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <iphlpapi.h>
#include <windows.h>

#include <vector>

#include "listeners.h"
#include "wide_win32.h"

namespace keelory_ai_desktop_lib::platform {

namespace {

// Owners of the sockets that listen for 127.0.0.1:port, in table order.
std::vector<unsigned long> listening_owners(std::uint16_t port) {
  std::vector<unsigned long> owners;
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    result = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                   TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR || buffer.size() < sizeof(MIB_TCPTABLE_OWNER_PID)) return owners;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  const DWORD loopback = ::htonl(INADDR_LOOPBACK);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    const auto local_port = ::ntohs(static_cast<u_short>(row.dwLocalPort));
    if (local_port != port) continue;
    if (row.dwLocalAddr != loopback && row.dwLocalAddr != INADDR_ANY) continue;
    owners.push_back(row.dwOwningPid);
  }
  return owners;
}

std::string program_name(unsigned long id) {
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return {};
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  const bool got = ::QueryFullProcessImageNameW(process, 0, image.data(), &size) != 0;
  ::CloseHandle(process);
  if (!got) return {};
  image.resize(size);
  const auto slash = image.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? image : image.substr(slash + 1);
  if (name.size() > 4 && name.ends_with(L".exe")) name.resize(name.size() - 4);
  return from_wide(name).value_or(std::string());
}

}  // namespace

// Process id 0 (the idle process) holds no socket: a table that names it has
// no owners to tell (Wine's, for one). The port then counts as the process's,
// and the wait is the plain probe that Windows itself would make.
bool process_listens_on(unsigned long id, std::uint16_t port) noexcept {
  try {
    for (const unsigned long owner : listening_owners(port)) {
      if (owner == id || owner == 0) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

std::optional<ListeningProcess> loopback_listener(std::uint16_t port) noexcept {
  try {
    const auto owners = listening_owners(port);
    if (owners.empty() || owners.front() == 0) return std::nullopt;
    return ListeningProcess{.id = owners.front(), .name = program_name(owners.front())};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace keelory_ai_desktop_lib::platform
