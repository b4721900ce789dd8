#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

namespace keelory::server {

// Room kept aside on the data folder's disk, as one file of `bytes`, so that
// deleting still works when the disk is full: a delete writes too (SQLite's
// log) and is how the user makes room. Given back to the disk just before a
// delete on a nearly full disk, and put aside again only once the disk has
// plenty free, so that the room a delete made is the user's to use.
// Thread-safe.
class SpaceReserve {
 public:
  SpaceReserve(std::filesystem::path file, std::uintmax_t bytes)
      : file_(std::move(file)), bytes_(bytes) {}

  // Puts the room aside when the disk has four times as much free and it is
  // not aside already. At start, and after each delete.
  void refill();
  // Gives the room back when less than it is free (or always, with `force`).
  // True when there was room aside to give.
  bool release(bool force = false);

 private:
  std::uintmax_t free_bytes() const;

  std::mutex mutex_;
  std::filesystem::path file_;
  std::uintmax_t bytes_;
};

}  // namespace keelory::server
