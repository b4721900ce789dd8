/*
 * Makes and checks stored file names, and keeps stored files as plain files in one folder. Each
 * FolderFileStore method that takes or makes a name gets its path through path_of, which calls
 * checked, so only a name of 32 lowercase hex characters plus nothing or one listed extension ever
 * reaches the filesystem. save writes through write_file_atomically with mode 0600, and sweep
 * removes both unkept stored names and .tmp leftovers.
 */
#include "store/file_store.h"

#include <stdexcept>
#include <system_error>

#include "core/atomic_file.h"
#include "core/random.h"

namespace keelory::server {
namespace {

// new_name asks random_hex for half this count, and is_stored_file_name checks exactly this many
// leading characters.
constexpr std::size_t kRandomHexLength = 32;
constexpr std::string_view kExtensions[] = {".pdf", ".docx", ".txt", ".bin"};

}  // namespace

bool is_stored_file_name(std::string_view name) {
  if (name.size() < kRandomHexLength) return false;
  for (std::size_t i = 0; i < kRandomHexLength; ++i) {
    const char c = name[i];
    // Only lowercase hex passes: an uppercase letter, a dot or a slash among the first 32
    // characters rejects the name.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // The rest must be empty or exactly one listed extension: ".pdf" passes, while ".PDF" or
  // ".pdf.tmp" fails.
  const auto extension = name.substr(kRandomHexLength);
  if (extension.empty()) return true;
  for (auto allowed : kExtensions) {
    if (extension == allowed) return true;
  }
  return false;
}

std::string FileStore::new_name(std::string_view extension) {
  std::string name = random_hex(kRandomHexLength / 2);
  name += extension;
  return name;
}

const std::string& FileStore::checked(const std::string& name) {
  if (!is_stored_file_name(name)) throw std::invalid_argument("not a stored file name");
  return name;
}

FolderFileStore::FolderFileStore(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  // Replaces, rather than adds to, the folder's permissions with owner read, write and execute
  // only, on every construction.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

std::filesystem::path FolderFileStore::path_of(const std::string& name) const {
  return folder_ / checked(name);
}

std::string FolderFileStore::save(std::string_view bytes, std::string_view extension) {
  std::string name = new_name(extension);
  write_file_atomically(path_of(name), bytes, 0600);
  return name;
}

std::string FolderFileStore::read(const std::string& name) const {
  const auto path = path_of(name);
  try {
    return read_whole_file(path);
  } catch (const std::runtime_error& error) {
    // Any runtime_error from reading, such as an absent file, surfaces as StoredFileMissing with
    // the same message.
    throw StoredFileMissing(error.what());
  }
}

LocalFile FolderFileStore::local_file(const std::string& name) const {
  auto path = path_of(name);
  std::error_code error;
  // The error_code overload gives false instead of throwing, so an absent or unreadable path ends
  // up as StoredFileMissing too.
  if (!std::filesystem::is_regular_file(path, error)) {
    throw StoredFileMissing("a stored file is missing from the files folder");
  }
  return LocalFile::kept(std::move(path));
}

void FolderFileStore::remove(const std::string& name) const {
  std::error_code ignored;
  std::filesystem::remove(path_of(name), ignored);
}

void FolderFileStore::sweep(const std::set<std::string>& keep) const {
  std::error_code error;
  // If the folder cannot be opened, the error is set and the iterator starts at its end, so
  // nothing is removed.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const auto name = entry.path().filename().string();
    // A .tmp leftover is removed whatever keep says; any other name that is not a stored file name
    // stays.
    const bool leftover = name.ends_with(".tmp");
    if (leftover || (is_stored_file_name(name) && !keep.contains(name))) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

}  // namespace keelory::server
