/*
 * Implements the child-process interface on Windows. launch_process first builds a UTF-16
 * environment block sorted by name without regard to case. It lets the child inherit only the
 * host's usable standard handles, through a handle-list attribute. It creates the process
 * suspended and without a window, puts it in one kill-on-close job shared by all servers, then
 * resumes it and hands its process handle to a ChildProcess. ChildProcess owns that handle until
 * release() closes it, and stop() and terminate() end the process through it; the other functions
 * read the host's environment and PATH through the wide API, converting with to_wide and
 * from_wide.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <system_error>
#include <vector>

#include "process.h"
#include "wide_win32.h"

namespace keelory_ai_desktop_lib::platform {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(other.id_), handle_(other.handle_), owned_(other.owned_) {
  // Clearing the handle as well as the ownership flag leaves the moved-from object with nothing it
  // could close.
  other.owned_ = false;
  other.handle_ = nullptr;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // The self-check keeps self-assignment from closing the very handle it would then keep;
  // release() closes any handle this object owned before.
  if (this != &other) {
    release();
    id_ = other.id_;
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.owned_ = false;
    other.handle_ = nullptr;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
  // Only the handle is closed, never the process. Clearing owned_ first makes any later call
  // return at once.
  if (!owned_) return;
  owned_ = false;
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = nullptr;
}

// Windows has no request to end that a console-less program would receive, so
// the server is terminated at once with exit code 1.
void ChildProcess::stop(std::chrono::milliseconds grace) noexcept {
  // Without a process handle (adopted with none) there is nothing to terminate through. The wait's
  // result is not checked, so stop() returns after at most `grace` either way.
  if (!owned_ || handle_ == nullptr) return;
  ::TerminateProcess(handle_, 1);
  ::WaitForSingleObject(handle_, static_cast<DWORD>(grace.count()));
}

// Since stop() already terminates at once, terminate() is stop() with a ten-second wait.
void ChildProcess::terminate() noexcept { stop(std::chrono::seconds(10)); }

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept {
    // Windows APIs report failure with either null or INVALID_HANDLE_VALUE, so both are skipped.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct AttributeListDeleter {
  // This only deletes the list's contents; its memory is attribute_storage in launch_process,
  // which is declared first and so destroyed after this deleter runs.
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const noexcept {
    ::DeleteProcThreadAttributeList(list);
  }
};

// The C++ library's text for the code is the fallback. It is replaced by the system's UTF-16 text
// when FormatMessageW gives one that converts to UTF-8, and trailing CR, LF and spaces are then
// cut, e.g. "The file was not found.\r\n" becomes "The file was not found.".
LaunchError error_from(DWORD code) {
  std::string message = std::system_category().message(static_cast<int>(code));
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length > 0 && text != nullptr) {
    if (auto converted = from_wide(std::wstring_view(text, length))) message = *converted;
    ::LocalFree(text);
  }
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return {message, static_cast<int>(code)};
}

// The job that every server joins: it is closed only when the host process
// ends, whatever ends it, and then ends the servers too.
HANDLE host_job() {
  // A function-local static, so the job is made once, on the first launch. This code never closes
  // its handle, so the job lasts as long as the host process. On any failure it stays null and
  // servers run without a job.
  static const HANDLE job = [] {
    HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return created;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // With this limit, closing the last handle to the job terminates every process in it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
      ::CloseHandle(created);
      return HANDLE(nullptr);
    }
    return created;
  }();
  return job;
}

std::wstring upper(std::wstring_view text) {
  std::wstring out(text);
  // Each UTF-16 unit is upper-cased on its own by towupper under the current C locale.
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// "NAME=value\0...\0\0", sorted by name without regard to case as Windows keeps it.
std::wstring environment_block(const std::vector<std::string>& environment) {
  std::vector<std::wstring> entries;
  entries.reserve(environment.size());
  for (const auto& entry : environment) entries.push_back(to_wide(entry));
  const auto name_of = [](const std::wstring& entry) {
    // The search starts at index 1, so an entry such as "=C:=C:\dir" keeps its leading '=' in its
    // name; an entry without '=' is all name.
    const auto equals = entry.find(L'=', 1);
    return upper(std::wstring_view(entry).substr(0, equals));
  };
  // The stable sort keeps entries whose names match without regard to case in their given order,
  // e.g. "Path=a" stays before "PATH=b".
  std::stable_sort(
      entries.begin(), entries.end(),
      [&](const std::wstring& a, const std::wstring& b) { return name_of(a) < name_of(b); });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // An empty environment still needs two nulls: one empty entry plus the final terminator.
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The host's standard handles that the child may inherit, each once.
std::vector<HANDLE> inheritable_standard_handles() {
  std::vector<HANDLE> handles;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    // One handle can serve several streams (output and error on one console), and it must not
    // appear twice in the handle list given to the child.
    if (std::find(handles.begin(), handles.end(), handle) != handles.end()) continue;
    // A handle that cannot be made inheritable is left out; standard_handle then gives that stream
    // null.
    if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) continue;
    handles.push_back(handle);
  }
  return handles;
}

HANDLE standard_handle(DWORD which, const std::vector<HANDLE>& inheritable) {
  const HANDLE handle = ::GetStdHandle(which);
  // Only a handle in the inheritable list is passed, so the child is never named a handle it does
  // not inherit.
  return std::find(inheritable.begin(), inheritable.end(), handle) != inheritable.end() ? handle
                                                                                        : nullptr;
}

}  // namespace

// CreateProcessW with the executable's full path (no search), suspended until
// it has joined the host's job; only the standard handles are inherited, so a
// socket or file of the host never stays open in the server.
LaunchOutcome launch_process(const LaunchRequest& request) {
  LaunchOutcome outcome;
  const std::wstring program = request.executable.native();
  // The command line is only the quoted program path, so the child gets no arguments.
  // CreateProcessW may write to this buffer, which is why it is a non-const copy.
  std::wstring command_line = L"\"" + program + L"\"";
  std::wstring environment = environment_block(request.environment);
  const std::wstring folder = request.working_directory.native();

  std::vector<HANDLE> handles = inheritable_standard_handles();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard_handle(STD_INPUT_HANDLE, handles);
  startup.StartupInfo.hStdOutput = standard_handle(STD_OUTPUT_HANDLE, handles);
  startup.StartupInfo.hStdError = standard_handle(STD_ERROR_HANDLE, handles);

  std::vector<unsigned char> attribute_storage;
  std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter> attributes;
  if (!handles.empty()) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      // Owned from here on, so the list is deleted even when the update fails.
      attributes.reset(list);
      if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                      handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
        startup.lpAttributeList = list;
      }
    }
  }
  // Inheritance is turned on only when the handle list is in place, so no other inheritable handle
  // of the host reaches the child; without the list the child gets no standard handles at all.
  const bool inherit = startup.lpAttributeList != nullptr;
  if (!inherit) {
    startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError =
        nullptr;
  }

  PROCESS_INFORMATION created{};
  // CREATE_SUSPENDED keeps the child from running before it joins the job.
  // EXTENDED_STARTUPINFO_PRESENT marks startup as a STARTUPINFOEXW even when its list is null.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                      EXTENDED_STARTUPINFO_PRESENT;
  // An empty folder passes null, so the child starts in the host's current folder.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                        inherit ? TRUE : FALSE, flags, environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                        &created)) {
    outcome.error = error_from(::GetLastError());
    return outcome;
  }
  // The thread handle is needed only to resume the child and is closed on return; the process
  // handle passes to the ChildProcess.
  Handle thread(created.hThread);
  // If the job is missing or the assignment fails, the server still runs, but it is not tied to
  // the host's end.
  if (const HANDLE job = host_job()) ::AssignProcessToJobObject(job, created.hProcess);
  ::ResumeThread(thread.get());
  outcome.child.emplace(ChildProcess::adopt(created.dwProcessId, created.hProcess));
  return outcome;
}

std::optional<std::string> child_ending(unsigned long id) {
  // The host holds the child's handle, so its id is not reused meanwhile.
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                               static_cast<DWORD>(id)));
  // The id is opened afresh for each query. A process that cannot be opened, or is still running,
  // gives none; the result is always "exit status N", since Windows reports no signal.
  if (!process) return std::nullopt;
  if (::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return "exit status " + std::to_string(code);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  // The block is a run of null-terminated UTF-16 entries that ends with an empty one; entries that
  // are not valid UTF-16 are skipped.
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    if (auto converted = from_wide(text)) entries.push_back(std::move(*converted));
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

bool sets_search_path(std::string_view entry) {
  // The first five bytes are matched against "PATH=" without regard to case: "Path=C:\bin"
  // matches, while "PATHEXT=.EXE" fails at index 4.
  if (entry.size() < 5 || entry[4] != '=') return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(entry[i])) != "PATH"[i]) return false;
  }
  return true;
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = to_wide(name);
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // With no buffer the call returns the size needed, counting the null, or 0 when the variable is
  // unset.
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // On success the second call returns the length without the null. A value at least the buffer's
  // size means the variable grew between the calls, and the read is given up.
  if (length >= size) return std::nullopt;
  value.resize(length);
  return from_wide(value);
}

char search_path_separator() { return ';'; }

std::filesystem::path locate_executable(const std::filesystem::path& folder,
                                        std::string_view name) {
  // The file beside the folder comes first. Otherwise each PATH entry split on ';' is tried, with
  // its quotes removed and empty entries skipped, and the first regular file found is returned.
  // When nothing matches, the path beside the folder is returned anyway, so the caller's error
  // names that path.
  const std::wstring file = to_wide(name) + L".exe";
  const std::filesystem::path beside = folder / file;
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;
  const std::optional<std::string> search_path = environment_variable("PATH");
  if (!search_path) return beside;
  const std::wstring entries = to_wide(*search_path);
  std::size_t start = 0;
  // Using <= lets text after the last ';' (or an empty trailing entry) be read; the loop ends once
  // start passes the size.
  while (start <= entries.size()) {
    std::size_t end = entries.find(L';', start);
    if (end == std::wstring::npos) end = entries.size();
    std::wstring entry = entries.substr(start, end - start);
    std::erase(entry, L'"');
    if (!entry.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(entry) / file;
      if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    start = end + 1;
  }
  return beside;
}

}  // namespace keelory_ai_desktop_lib::platform
