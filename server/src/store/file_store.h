#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace keelory::server {

// The files folder of the data folder. Stored names are made here (random
// hex plus an extension from a fixed list); a name that came from a request is
// never used as a path: every method refuses a name that this class could not
// have made.
//
// Crash safety: save() writes under a temporary name and renames, so a file
// is either complete or absent. Callers save the file before inserting the row
// that names it, and delete the row before removing the file; sweep() at start
// removes temporary leftovers and files that no row names.
class FileStore {
 public:
  explicit FileStore(std::filesystem::path folder);

  // Writes `bytes` under a new name ending in `extension` (".pdf", ".docx",
  // ".txt" or ""); returns the name.
  std::string save(std::string_view bytes, std::string_view extension);
  std::string read(const std::string& name) const;
  void remove(const std::string& name) const;
  std::uintmax_t size_of(const std::string& name) const;
  // Total bytes of all stored files.
  std::uintmax_t total_size() const;
  // Removes temporary files and every stored file whose name is not in `keep`.
  void sweep(const std::set<std::string>& keep) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path path_of(const std::string& name) const;
  std::filesystem::path folder_;
};

// True for names that FileStore::save can produce.
bool is_stored_file_name(std::string_view name);

}  // namespace keelory::server
