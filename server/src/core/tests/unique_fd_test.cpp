/*
 * Checks UniqueFd ownership with real /dev/null descriptors. Moving hands the descriptor over, and
 * move assignment closes the old one. Release gives it back unclosed, reset to the same number
 * keeps it open, and close reports success only while one is held.
 */
#include "core/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

using namespace keelory::server;

namespace {

// fcntl with F_GETFD returns -1 for a number that is not an open descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItOwnsOnce) {
  int raw = -1;
  {
    UniqueFd fd(open_null());
    raw = fd.get();
    ASSERT_TRUE(fd);
    ASSERT_TRUE(is_open(raw));

    UniqueFd moved(std::move(fd));
    EXPECT_FALSE(fd);  // NOLINT(bugprone-use-after-move): a moved-from owner holds none
    EXPECT_EQ(moved.get(), raw);

    UniqueFd other(open_null());
    const int other_raw = other.get();
    other = std::move(moved);  // closes what `other` held
    EXPECT_FALSE(is_open(other_raw));
    EXPECT_EQ(other.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  // The destructor of `other`, which ended up owning `raw`, closed it.
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, ReleaseResetAndClose) {
  UniqueFd fd(open_null());
  const int raw = fd.release();
  EXPECT_FALSE(fd);
  EXPECT_TRUE(is_open(raw));

  fd.reset(raw);
  EXPECT_EQ(fd.get(), raw);
  fd.reset(raw);  // the same descriptor again: kept open
  EXPECT_TRUE(is_open(raw));

  const int second = open_null();
  fd.reset(second);
  EXPECT_FALSE(is_open(raw));
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(is_open(second));
  EXPECT_FALSE(fd);
  EXPECT_FALSE(fd.close());  // holds none

  UniqueFd none;
  EXPECT_EQ(none.get(), -1);
  none.reset();
}

}  // namespace
