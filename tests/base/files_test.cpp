// SPDX-License-Identifier: MIT
// Temporary names and file removal.
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "kelvo/base.h"

namespace {

// lstat does not follow links, so a link counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Creates or truncates an empty file.
void touch(const std::string& path) { fclose(fopen(path.c_str(), "w")); }

// 8 threads of 500 names each must give 4000 distinct entries; any repeat leaves the set smaller.
TEST(TempName, UniqueAcrossThreadsAndProcesses) {
  std::set<std::u16string> names;
  std::mutex namesMutex;  // guards names
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Only the insert is locked, because std::set cannot take concurrent writers; bGetTempName
    // itself runs unlocked on all eight threads at once.
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        char16_t buffer[260];
        bGetTempName(buffer);
        std::lock_guard lock(namesMutex);
        names.insert(buffer);
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(names.size(), 4000u);

  // Children of this process make names of their own; none repeats a name seen here.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Each of the three forked children writes 100 names as UTF-8 lines into one pipe. _exit skips
  // the parent's exit handlers and test teardown in the child.
  for (int c = 0; c < 3; ++c) {
    if (fork() == 0) {
      for (int i = 0; i < 100; ++i) {
        char16_t buffer[260];
        bGetTempName(buffer);
        std::string utf8 = kelvo::toUtf8(buffer) + "\n";
        if (write(fds[1], utf8.data(), utf8.size()) < 0) _exit(1);
      }
      _exit(0);
    }
  }
  // The parent closes its write end, so read sees end of file once every child has exited.
  close(fds[1]);
  std::string all;
  char chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  // Reaps every child; wait returns -1 when none is left.
  while (wait(nullptr) > 0) {
  }
  size_t count = 0;
  // Splits the pipe text on newlines. Each name must be new to the set that already holds the
  // parent's 4000, and 3 × 100 = 300 lines are expected.
  for (size_t pos = 0, next; (next = all.find('\n', pos)) != std::string::npos; pos = next + 1) {
    auto name = kelvo::toUtf16(all.substr(pos, next - pos));
    EXPECT_TRUE(names.insert(name).second);
    ++count;
  }
  EXPECT_EQ(count, 300u);

  // A full path without extension, in the temp folder, usable for a file.
  const auto& sample = *names.begin();
  std::string path = kelvo::toUtf8(sample);
  EXPECT_EQ(path[0], '/');
  // Only the last path component is checked for a dot.
  EXPECT_EQ(path.substr(path.rfind('/')).find('.'), std::string::npos);
  EXPECT_FALSE(exists(path));
  bGetTempName(nullptr);  // ignored
}

// The tree has a CJK-named folder, files two levels deep and a link to a folder outside the tree.
TEST(RemoveFile, RemovesNestedFolderWithoutFollowingLinks) {
  char tmpl[] = "/tmp/kelvo-rm-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string outside = root + "-outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  touch(outside + "/keep.txt");

  std::string top = root + "/扫描";
  ASSERT_EQ(mkdir(top.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((top + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((top + "/a/b").c_str(), 0700), 0);
  touch(top + "/one.jpg");
  touch(top + "/a/two.jpg");
  touch(top + "/a/b/three.pdf");
  ASSERT_EQ(symlink(outside.c_str(), (top + "/a/link").c_str()), 0);

  // 1 means the whole tree went, in one call.
  EXPECT_EQ(bRemoveFile(kelvo::toUtf16(top).c_str(), 0), 1);
  EXPECT_FALSE(exists(top));
  EXPECT_TRUE(exists(outside + "/keep.txt"));  // the link was removed, not its target

  touch(root + "/file.bmp");
  EXPECT_EQ(bRemoveFile(kelvo::toUtf16(root + "/file.bmp").c_str(), 0), 1);
  EXPECT_FALSE(exists(root + "/file.bmp"));

  // Silent failures.
  EXPECT_EQ(bRemoveFile(kelvo::toUtf16(root + "/missing").c_str(), 0), 0);
  // A null path and an empty path both return 0.
  EXPECT_EQ(bRemoveFile(nullptr, 0), 0);
  EXPECT_EQ(bRemoveFile(u"", 0), 0);

  // Removes the test's folder and the link's target folder, both made by mkdtemp and mkdir above.
  bRemoveFile(kelvo::toUtf16(root).c_str(), 0);
  bRemoveFile(kelvo::toUtf16(outside).c_str(), 0);
  EXPECT_FALSE(exists(root));
}

}  // namespace
