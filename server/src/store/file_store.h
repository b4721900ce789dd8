#pragma once

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace keelory::server {

// A stored file's bytes as a path on this machine, for a reader that takes a
// path (the text extractor's worker): the stored file itself, or a copy made
// for the occasion that is removed with this object.
class LocalFile {
 public:
  static LocalFile kept(std::filesystem::path path) { return LocalFile(std::move(path), false); }
  static LocalFile temporary(std::filesystem::path path) {
    return LocalFile(std::move(path), true);
  }
  LocalFile(LocalFile&& other) noexcept
      : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, false)) {}
  LocalFile& operator=(LocalFile&&) = delete;
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;
  ~LocalFile() {
    if (!temporary_) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  LocalFile(std::filesystem::path path, bool temporary)
      : path_(std::move(path)), temporary_(temporary) {}
  std::filesystem::path path_;
  bool temporary_;
};

// Where the bytes of uploaded documents live. Stored names are made here
// (random hex plus an extension from a fixed list); a name that came from a
// request is never used as a path or key: every method refuses a name that a
// FileStore could not have made (std::invalid_argument).
//
// Two forms: FolderFileStore (the data folder's `files/`, the desktop and a
// single cloud instance) and DatabaseFileStore (chunked rows of the shared
// database, for a cloud of several instances, so that a file uploaded through
// one is served by every other and one backup holds everything). Another place
// for the bytes, such as an object store, is one more implementation of this
// interface: save under the name made here, read, remove, and list for sweep.
//
// Crash safety: save() leaves a file either complete or absent. Callers save
// the file before inserting the row that names it, and delete the row before
// removing the file; sweep() at start removes what no row names.
class FileStore {
 public:
  virtual ~FileStore() = default;

  // Writes `bytes` under a new name ending in `extension` (".pdf", ".docx",
  // ".txt", ".bin" or ""); returns the name.
  virtual std::string save(std::string_view bytes, std::string_view extension) = 0;
  // The file's bytes; throws StoredFileMissing when there is no such file.
  virtual std::string read(const std::string& name) const = 0;
  // The file as a path on this machine (see LocalFile); throws
  // StoredFileMissing when there is no such file.
  virtual LocalFile local_file(const std::string& name) const = 0;
  // Removes the file; nothing when it is not there.
  virtual void remove(const std::string& name) const = 0;
  // Removes leftovers of interrupted saves and every stored file whose name
  // is not in `keep` (in the database form, only those older than its grace
  // period: another instance may be about to insert the row that names it).
  virtual void sweep(const std::set<std::string>& keep) const = 0;

 protected:
  // A new name of the form is_stored_file_name accepts.
  static std::string new_name(std::string_view extension);
  // `name` itself; std::invalid_argument when it is not a stored file name.
  static const std::string& checked(const std::string& name);
};

// A stored file that is not there (removed, or lost with the data folder).
class StoredFileMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The files folder of the data folder. save() writes under a temporary name
// and renames, so a file is either complete or absent; sweep() also removes
// the temporary leftovers.
class FolderFileStore final : public FileStore {
 public:
  explicit FolderFileStore(std::filesystem::path folder);

  std::string save(std::string_view bytes, std::string_view extension) override;
  std::string read(const std::string& name) const override;
  LocalFile local_file(const std::string& name) const override;
  void remove(const std::string& name) const override;
  void sweep(const std::set<std::string>& keep) const override;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path path_of(const std::string& name) const;
  std::filesystem::path folder_;
};

// True for names that FileStore::save can produce.
bool is_stored_file_name(std::string_view name);

}  // namespace keelory::server
