#include "store/file_store.h"

#include <stdexcept>
#include <system_error>

#include "core/atomic_file.h"
#include "core/random.h"

namespace keelory::server {
namespace {

constexpr std::size_t kRandomHexLength = 32;
constexpr std::string_view kExtensions[] = {".pdf", ".docx", ".txt", ".bin"};

}  // namespace

bool is_stored_file_name(std::string_view name) {
  if (name.size() < kRandomHexLength) return false;
  for (std::size_t i = 0; i < kRandomHexLength; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const auto extension = name.substr(kRandomHexLength);
  if (extension.empty()) return true;
  for (auto allowed : kExtensions) {
    if (extension == allowed) return true;
  }
  return false;
}

FileStore::FileStore(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

std::filesystem::path FileStore::path_of(const std::string& name) const {
  if (!is_stored_file_name(name)) throw std::invalid_argument("not a stored file name");
  return folder_ / name;
}

std::string FileStore::save(std::string_view bytes, std::string_view extension) {
  std::string name = random_hex(kRandomHexLength / 2);
  name += extension;
  write_file_atomically(path_of(name), bytes, 0600);
  return name;
}

std::string FileStore::read(const std::string& name) const {
  return read_whole_file(path_of(name));
}

void FileStore::remove(const std::string& name) const {
  std::error_code ignored;
  std::filesystem::remove(path_of(name), ignored);
}

std::uintmax_t FileStore::size_of(const std::string& name) const {
  std::error_code error;
  const auto size = std::filesystem::file_size(path_of(name), error);
  return error ? 0 : size;
}

std::uintmax_t FileStore::total_size() const {
  std::uintmax_t total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    std::error_code size_error;
    if (entry.is_regular_file(size_error)) {
      const auto size = entry.file_size(size_error);
      if (!size_error) total += size;
    }
  }
  return total;
}

void FileStore::sweep(const std::set<std::string>& keep) const {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const auto name = entry.path().filename().string();
    const bool leftover = name.ends_with(".tmp");
    if (leftover || (is_stored_file_name(name) && !keep.contains(name))) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

}  // namespace keelory::server
