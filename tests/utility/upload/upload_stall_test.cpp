// SPDX-License-Identifier: MIT
// Servers that hang: the upload clients give up after their time limits instead of waiting for
// ever. Each case waits out a 30-second limit, so these tests carry the "slow" label.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "kelvo/utility.h"
#include "upload_servers.h"

using namespace kelvo_test;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A server that accepts the connection and then never says anything: the FTP login waits for
// the greeting no longer than the reply limit.
TEST(UploadStall, SilentFtpServerFailsTheLogin) {
  TempDir dir;
  ServerProcess server({KELVO_HTTP_SERVER, dir.path().string(), "stall", "0"});
  ASSERT_GT(server.port(), 0);
  const auto start = Clock::now();
  KelvoFtp* ftp = uCreateFtp(u16("ftp://127.0.0.1:" + std::to_string(server.port()) + "/").c_str());
  EXPECT_EQ(ftp, nullptr);
  EXPECT_LT(secondsSince(start), 60.0);
}

// A server that stops reading in the middle of the body and never answers.
TEST(UploadStall, HttpServerThatStopsReadingFailsTheUpload) {
  TempDir dir;
  ServerProcess server({KELVO_HTTP_SERVER, dir.path().string(), "stall", "65536"});
  ASSERT_GT(server.port(), 0);
  KelvoHttp* http =
      uCreateHttp(u16("http://127.0.0.1:" + std::to_string(server.port()) + "/up").c_str());
  ASSERT_NE(http, nullptr);
  const Bytes big = randomBytes(32 * 1024 * 1024, 1);
  const auto start = Clock::now();
  EXPECT_EQ(
      uHttpUpload(http, big.data(), uint32_t(big.size()), u"application/octet-stream", u"big.bin"),
      0);
  EXPECT_LT(secondsSince(start), 60.0);
  EXPECT_EQ(uReleaseHttp(http), 1);
}

}  // namespace
