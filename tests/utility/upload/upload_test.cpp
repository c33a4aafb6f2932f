// SPDX-License-Identifier: MIT
// FTP and HTTP upload against a real FTP server and a recording HTTP server on 127.0.0.1.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/utility.h"
#include "upload_servers.h"

using namespace kelvo_test;
using namespace std::string_literals;

namespace {

const char kBoundary[] = "---------------------------7db29f2140360";

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------------
// FTP

class FtpUpload : public ::testing::Test {
 protected:
  void start(int killAfterBytes = 0) {
    fs::create_directory(dir_.path() / "root");
    std::vector<std::string> args = {KELVO_FTP_SERVER, (dir_.path() / "root").string(),
                                     log().string(), "kelvo", "p@ss w0rd"};
    if (killAfterBytes) args.push_back(std::to_string(killAfterBytes));
    server_ = std::make_unique<ServerProcess>(args);
    ASSERT_GT(server_->port(), 0) << "the FTP server did not start";
  }
  std::u16string url(const std::string& userInfo = "kelvo:p%40ss%20w0rd@") const {
    return u16("ftp://" + userInfo + "127.0.0.1:" + std::to_string(server_->port()) + "/ignored/");
  }
  fs::path root() const { return dir_.path() / "root"; }
  fs::path log() const { return dir_.path() / "commands.log"; }
  std::string commands() const { return readFile(log()); }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(FtpUpload, StoresBufferAndFileByteForByteOnOneLogin) {
  start();
  KelvoFtp* ftp = uCreateFtp(url().c_str());
  ASSERT_NE(ftp, nullptr);
  // Logged in at creation.
  EXPECT_NE(commands().find("USER kelvo\n"), std::string::npos);
  EXPECT_NE(commands().find("PASS p@ss w0rd\n"), std::string::npos);

  const Bytes buffer = randomBytes(3 * 1024 * 1024 + 5, 1);
  EXPECT_EQ(uFtpUpload(ftp, buffer.data(), uint32_t(buffer.size()), u"buffer.bin"), 1);
  EXPECT_EQ(readFile(root() / "buffer.bin"), buffer);

  const Bytes content = randomBytes(1024 * 1024 + 7, 2);
  writeFile(dir_.path() / "local 文件.bin", content);
  const std::u16string local = (dir_.path() / "local ").u16string() + u"文件.bin";
  EXPECT_NE(uFtpUploadFile(ftp, local.c_str(), u"文档 1.bin"), 0);
  EXPECT_EQ(readFile(root() / "文档 1.bin"), content);

  // An empty local file is stored as an empty file.
  writeFile(dir_.path() / "empty.bin", "");
  EXPECT_NE(uFtpUploadFile(ftp, (dir_.path() / "empty.bin").u16string().c_str(), u"empty.bin"), 0);
  EXPECT_TRUE(fs::exists(root() / "empty.bin") && fs::file_size(root() / "empty.bin") == 0);

  // Storing again under the same name replaces the file.
  const Bytes shorter = "\r\n\0binary\n"s;
  EXPECT_EQ(uFtpUpload(ftp, shorter.data(), uint32_t(shorter.size()), u"buffer.bin"), 1);
  EXPECT_EQ(readFile(root() / "buffer.bin"), shorter);

  // Binary transfers in active mode, all on the one control connection.
  const std::string log = commands();
  EXPECT_EQ(countOf(log, "CONNECT\n"), 1u) << log;
  EXPECT_EQ(countOf(log, "TYPE I"), countOf(log, "TYPE "));
  EXPECT_EQ(countOf(log, "PASV") + countOf(log, "EPSV"), 0u) << log;
  EXPECT_GE(countOf(log, "PORT ") + countOf(log, "EPRT "), 3u) << log;
  EXPECT_EQ(uReleaseFtp(ftp), 1);
}

TEST_F(FtpUpload, UrlWithoutUserLogsInAnonymously) {
  start();
  KelvoFtp* ftp = uCreateFtp(url("").c_str());
  ASSERT_NE(ftp, nullptr);
  EXPECT_NE(commands().find("USER anonymous\n"), std::string::npos) << commands();
  const Bytes data = "scan";
  EXPECT_EQ(uFtpUpload(ftp, data.data(), 4, u"anon.txt"), 1);
  EXPECT_EQ(readFile(root() / "anon.txt"), data);
  EXPECT_EQ(uReleaseFtp(ftp), 1);
}

TEST_F(FtpUpload, CreationFailsForBadUrlsAndRefusedLogins) {
  start();
  const std::string port = std::to_string(server_->port());
  const std::string urls[] = {
      "ftp://kelvo:wrong@127.0.0.1:" + port + "/",
      "ftp://127.0.0.1:" + std::to_string(closedPort()) + "/",
      "ftp://",
      "not a url",
      "ftp://127.0.0.1:99999/",
      "",
  };
  for (const std::string& u : urls) {
    SCOPED_TRACE(u);
    KelvoFtp* ftp = uCreateFtp(u16(u).c_str());
    EXPECT_EQ(ftp, nullptr);
    if (ftp) uReleaseFtp(ftp);
  }
  EXPECT_EQ(uCreateFtp(nullptr), nullptr);
  EXPECT_EQ(uReleaseFtp(nullptr), 0);

  // The refused login is logged, its password never.
  KelvoFtp* refused = uCreateFtp(u16("ftp://kelvo:Pw%2D4711@127.0.0.1:" + port + "/").c_str());
  EXPECT_EQ(refused, nullptr);
  const char* state = std::getenv("XDG_STATE_HOME");
  const Bytes log =
      readFile(state ? fs::path(state) / "kelvo/kelvo.log"
                     : fs::path(std::getenv("HOME")) / ".local/state/kelvo/kelvo.log");
  EXPECT_NE(log.find("login failed"), std::string::npos);
  EXPECT_EQ(log.find("Pw-4711"), std::string::npos);
  EXPECT_EQ(log.find("Pw%2D4711"), std::string::npos);
}

TEST_F(FtpUpload, BadArgumentsAreRefusedWithoutContactingTheServer) {
  start();
  KelvoFtp* ftp = uCreateFtp(url().c_str());
  ASSERT_NE(ftp, nullptr);
  const std::string before = commands();
  const char data[] = "data";
  EXPECT_EQ(uFtpUpload(ftp, data, 0, u"zero.bin"), 0);
  EXPECT_EQ(uFtpUpload(ftp, nullptr, 4, u"null.bin"), 0);
  EXPECT_EQ(uFtpUpload(ftp, data, 4, u""), 0);
  EXPECT_EQ(uFtpUpload(ftp, data, 4, nullptr), 0);
  EXPECT_EQ(uFtpUpload(nullptr, data, 4, u"x.bin"), 0);
  EXPECT_EQ(uFtpUploadFile(ftp, u"", u"x.bin"), 0);
  EXPECT_EQ(uFtpUploadFile(ftp, nullptr, u"x.bin"), 0);
  EXPECT_EQ(uFtpUploadFile(ftp, u"/tmp/kelvo-no-such-file", u"x.bin"), 0);
  EXPECT_EQ(uFtpUploadFile(nullptr, u"/etc/hostname", u"x.bin"), 0);
  EXPECT_EQ(commands(), before);
  // A line break in the name cannot smuggle a second command to the server.
  EXPECT_EQ(uFtpUpload(ftp, data, 4, u"a.bin\r\nDELE b.bin"), 0);
  EXPECT_EQ(commands().find("DELE"), std::string::npos) << commands();
  EXPECT_TRUE(fs::is_empty(root()));
  EXPECT_EQ(uReleaseFtp(ftp), 1);
}

TEST_F(FtpUpload, ServerKilledMidUploadGivesZero) {
  start(512 * 1024);
  KelvoFtp* ftp = uCreateFtp(url().c_str());
  ASSERT_NE(ftp, nullptr);
  const Bytes big = randomBytes(32 * 1024 * 1024, 3);
  EXPECT_EQ(uFtpUpload(ftp, big.data(), uint32_t(big.size()), u"big.bin"), 0);
  EXPECT_TRUE(server_->ended());
  // The dead connection does not hang later calls either.
  EXPECT_EQ(uFtpUpload(ftp, big.data(), 1024, u"again.bin"), 0);
  EXPECT_EQ(uReleaseFtp(ftp), 1);
}

// ---------------------------------------------------------------------------------------------
// HTTP

// One recorded request: its header lines and its body.
struct Request {
  std::string requestLine;
  std::vector<std::string> headers;
  Bytes body;

  size_t headerCount(std::string name) const {
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    size_t n = 0;
    for (std::string h : headers) {
      std::transform(h.begin(), h.end(), h.begin(), ::tolower);
      if (h.rfind(name + ":", 0) == 0) ++n;
    }
    return n;
  }
  bool hasHeaderLine(const std::string& line) const {
    return std::find(headers.begin(), headers.end(), line) != headers.end();
  }
};

Bytes expectedBody(const std::string& fileName, const std::string& contentType, const Bytes& data) {
  return std::string("--") + kBoundary + "\r\n" +
         "Content-Disposition:form-data;name=\"file\";filename=\"" + fileName + "\"\r\n" +
         "Content-Type:" + contentType + "\r\n\r\n" + data + "\r\n--" + kBoundary + "--\r\n";
}

class HttpUpload : public ::testing::Test {
 protected:
  void start(int killAfterBytes = 0) {
    std::vector<std::string> args = {KELVO_HTTP_SERVER, dir_.path().string()};
    if (killAfterBytes) {
      args.push_back("kill");
      args.push_back(std::to_string(killAfterBytes));
    }
    server_ = std::make_unique<ServerProcess>(args);
    ASSERT_GT(server_->port(), 0) << "the HTTP server did not start";
  }
  std::u16string url(const std::string& scheme = "http", const std::string& rest = "/up") const {
    return u16(scheme + "://127.0.0.1:" + std::to_string(server_->port()) + rest);
  }
  void answer(int status) { writeFile(dir_.path() / "status", std::to_string(status)); }
  size_t requestCount() const {
    size_t n = 0;
    while (fs::exists(dir_.path() / ("request-" + std::to_string(n + 1) + ".bin"))) ++n;
    return n;
  }
  Request request(int n) const {
    const Bytes raw = readFile(dir_.path() / ("request-" + std::to_string(n) + ".bin"));
    Request r;
    const size_t end = raw.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    std::istringstream head(raw.substr(0, end));
    std::string line;
    std::getline(head, line);
    r.requestLine = line.substr(0, line.size() - 1);
    while (std::getline(head, line)) r.headers.push_back(line.substr(0, line.find('\r')));
    r.body = raw.substr(end + 4);
    return r;
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(HttpUpload, PostsTheMultipartBodyByteForByte) {
  start();
  KelvoHttp* http = uCreateHttp(url("http", "/upload/put.php?folder=a%20b&x=1").c_str());
  ASSERT_NE(http, nullptr);
  const Bytes data = "\r\n--" + std::string(kBoundary) + "\0\xff"s + randomBytes(70000, 4);
  ASSERT_EQ(uHttpUpload(http, data.data(), uint32_t(data.size()), u"image/jpeg", u"scan 01.jpg"),
            1);
  ASSERT_EQ(requestCount(), 1u);
  const Request r = request(1);
  EXPECT_EQ(r.requestLine, "POST /upload/put.php?folder=a%20b&x=1 HTTP/1.1");
  EXPECT_EQ(r.body, expectedBody("scan 01.jpg", "image/jpeg", data));
  EXPECT_TRUE(
      r.hasHeaderLine("Content-Type:multipart/form-data;boundary=" + std::string(kBoundary)));
  EXPECT_EQ(r.headerCount("Content-Type"), 1u);
  EXPECT_TRUE(r.hasHeaderLine("Content-Length: " + std::to_string(r.body.size())));
  EXPECT_EQ(r.headerCount("Expect"), 0u);
  EXPECT_EQ(uReleaseHttp(http), 1);
}

TEST_F(HttpUpload, TwoUploadsOnOneClientEachSendOneContentType) {
  start();
  KelvoHttp* http = uCreateHttp(url().c_str());
  ASSERT_NE(http, nullptr);
  const Bytes first = randomBytes(1000, 5), second = randomBytes(3000, 6);
  EXPECT_EQ(uHttpUpload(http, first.data(), 1000, u"image/png", u"a.png"), 1);
  EXPECT_EQ(uHttpUpload(http, second.data(), 3000, u"application/pdf", u"b.pdf"), 1);
  ASSERT_EQ(requestCount(), 2u);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(request(n).headerCount("Content-Type"), 1u);
  }
  EXPECT_EQ(request(1).body, expectedBody("a.png", "image/png", first));
  EXPECT_EQ(request(2).body, expectedBody("b.pdf", "application/pdf", second));
  // The prepared request keeps its connection.
  EXPECT_EQ(countOf(readFile(dir_.path() / "connections.log"), "CONNECT"), 1u);
  EXPECT_EQ(uReleaseHttp(http), 1);
}

TEST_F(HttpUpload, OnlyStatus200CountsAsSuccess) {
  start();
  KelvoHttp* http = uCreateHttp(url().c_str());
  ASSERT_NE(http, nullptr);
  const Bytes data = "payload";
  const std::pair<int, int> cases[] = {{200, 1}, {201, 0}, {302, 0}, {404, 0}, {500, 0}, {200, 1}};
  size_t sent = 0;
  for (const auto& [status, result] : cases) {
    SCOPED_TRACE(status);
    answer(status);
    EXPECT_EQ(uHttpUpload(http, data.data(), uint32_t(data.size()), u"text/plain", u"p.txt"),
              result);
    // The upload itself went through, and a redirect is not followed.
    EXPECT_EQ(requestCount(), ++sent);
  }
  EXPECT_EQ(uReleaseHttp(http), 1);
}

TEST_F(HttpUpload, UploadsFilesAndRefusesEmptyOnes) {
  start();
  KelvoHttp* http = uCreateHttp(url().c_str());
  ASSERT_NE(http, nullptr);
  const Bytes content = randomBytes(200000, 7);
  writeFile(dir_.path() / "page.jpg", content);
  writeFile(dir_.path() / "empty.jpg", "");
  EXPECT_EQ(uHttpUploadFile(http, (dir_.path() / "page.jpg").u16string().c_str(), u"image/jpeg",
                            u"page.jpg"),
            1);
  ASSERT_EQ(requestCount(), 1u);
  EXPECT_EQ(request(1).body, expectedBody("page.jpg", "image/jpeg", content));

  EXPECT_EQ(uHttpUploadFile(http, (dir_.path() / "empty.jpg").u16string().c_str(), u"image/jpeg",
                            u"empty.jpg"),
            0);
  EXPECT_EQ(uHttpUploadFile(http, u"/tmp/kelvo-no-such-file", u"image/jpeg", u"x.jpg"), 0);
  EXPECT_EQ(uHttpUploadFile(http, dir_.path().u16string().c_str(), u"image/jpeg", u"x.jpg"), 0);
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_EQ(uReleaseHttp(http), 1);
}

TEST_F(HttpUpload, BadArgumentsAreRefusedWithoutSending) {
  start();
  KelvoHttp* http = uCreateHttp(url().c_str());
  ASSERT_NE(http, nullptr);
  const char data[] = "data";
  const std::u16string file = u"/etc/hostname";
  EXPECT_EQ(uHttpUpload(nullptr, data, 4, u"text/plain", u"a.txt"), 0);
  EXPECT_EQ(uHttpUpload(http, nullptr, 4, u"text/plain", u"a.txt"), 0);
  EXPECT_EQ(uHttpUpload(http, data, 0, u"text/plain", u"a.txt"), 0);
  EXPECT_EQ(uHttpUpload(http, data, 4, u"", u"a.txt"), 0);
  EXPECT_EQ(uHttpUpload(http, data, 4, nullptr, u"a.txt"), 0);
  EXPECT_EQ(uHttpUpload(http, data, 4, u"text/plain", u""), 0);
  EXPECT_EQ(uHttpUpload(http, data, 4, u"text/plain", nullptr), 0);
  EXPECT_EQ(uHttpUploadFile(nullptr, file.c_str(), u"text/plain", u"a.txt"), 0);
  EXPECT_EQ(uHttpUploadFile(http, u"", u"text/plain", u"a.txt"), 0);
  EXPECT_EQ(uHttpUploadFile(http, file.c_str(), u"", u"a.txt"), 0);
  EXPECT_EQ(uHttpUploadFile(http, file.c_str(), u"text/plain", nullptr), 0);
  // A line break would end the part's header line early and add lines of the caller's making.
  EXPECT_EQ(uHttpUpload(http, data, 4, u"text/plain", u"a.txt\r\nX-Injected: 1"), 0);
  EXPECT_EQ(uHttpUpload(http, data, 4, u"text/plain\nX-Injected: 1", u"a.txt"), 0);
  EXPECT_EQ(requestCount(), 0u);
  EXPECT_EQ(uReleaseHttp(http), 1);
  EXPECT_EQ(uReleaseHttp(nullptr), 0);
}

// Form text goes out in the narrow encoding of the thread's locale; characters it cannot hold
// become "?".
TEST_F(HttpUpload, FileNamesFollowTheThreadLocale) {
  start();
  KelvoHttp* http = uCreateHttp(url().c_str());
  ASSERT_NE(http, nullptr);
  const Bytes data = "x";
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  ASSERT_NE(utf8, locale_t(0));
  locale_t previous = uselocale(utf8);
  EXPECT_EQ(uHttpUpload(http, data.data(), 1, u"image/jpeg", u"文档 页.jpg"), 1);
  uselocale(LC_GLOBAL_LOCALE);
  setlocale(LC_CTYPE, "C");
  EXPECT_EQ(uHttpUpload(http, data.data(), 1, u"image/jpeg", u"文档 页.jpg"), 1);
  uselocale(previous);
  freelocale(utf8);
  ASSERT_EQ(requestCount(), 2u);
  EXPECT_EQ(request(1).body, expectedBody("文档 页.jpg", "image/jpeg", data));
  EXPECT_EQ(request(2).body, expectedBody("?? ?.jpg", "image/jpeg", data));
  EXPECT_EQ(uReleaseHttp(http), 1);
}

// The scheme is not looked at: an https URL is posted to in plain HTTP on its port, and the
// URL's user name and password are not sent.
TEST_F(HttpUpload, HttpsUrlIsPostedWithoutSecureChannelOrCredentials) {
  start();
  KelvoHttp* http = uCreateHttp(
      u16("https://user:secret@127.0.0.1:" + std::to_string(server_->port()) + "/s?q=1").c_str());
  ASSERT_NE(http, nullptr);
  const Bytes data = "abc";
  EXPECT_EQ(uHttpUpload(http, data.data(), 3, u"text/plain", u"a.txt"), 1);
  ASSERT_EQ(requestCount(), 1u);
  EXPECT_EQ(request(1).requestLine, "POST /s?q=1 HTTP/1.1");
  EXPECT_EQ(request(1).headerCount("Authorization"), 0u);
  EXPECT_EQ(uReleaseHttp(http), 1);
}

TEST_F(HttpUpload, CreationFailsForRejectedUrls) {
  for (const char* u : {"", "http://", "not a url", "http://127.0.0.1:70000/", "nosuch://host/"}) {
    SCOPED_TRACE(u);
    KelvoHttp* http = uCreateHttp(u16(u).c_str());
    EXPECT_EQ(http, nullptr);
    if (http) uReleaseHttp(http);
  }
  EXPECT_EQ(uCreateHttp(nullptr), nullptr);
}

TEST_F(HttpUpload, UnreachableOrKilledServerGivesZero) {
  // Nothing listens: creation needs no server, the upload fails.
  KelvoHttp* http =
      uCreateHttp(u16("http://127.0.0.1:" + std::to_string(closedPort()) + "/").c_str());
  ASSERT_NE(http, nullptr);
  const Bytes big = randomBytes(32 * 1024 * 1024, 8);
  EXPECT_EQ(uHttpUpload(http, big.data(), 100, u"text/plain", u"a.txt"), 0);
  EXPECT_EQ(uReleaseHttp(http), 1);

  start(512 * 1024);
  http = uCreateHttp(url().c_str());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(
      uHttpUpload(http, big.data(), uint32_t(big.size()), u"application/octet-stream", u"big.bin"),
      0);
  EXPECT_TRUE(server_->ended());
  EXPECT_EQ(uReleaseHttp(http), 1);
}

}  // namespace
