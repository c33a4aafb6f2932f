// SPDX-License-Identifier: MIT
// An FTP connection, logged in at creation, that stores buffers and files (active mode, binary).
#include "upload/ftp_client.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include "base/utf.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// Discards anything a command sends back (a directory listing, a file).
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

struct MemorySource {
  const unsigned char* data;
  size_t size;
  size_t offset = 0;
};

size_t readMemory(char* out, size_t size, size_t count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  const size_t n = std::min(size * count, source->size - source->offset);
  std::memcpy(out, source->data + source->offset, n);
  source->offset += n;
  return n;
}

struct FileSource {
  int fd;
  curl_off_t size;  // the file's size when the upload began: no byte beyond it is sent
  curl_off_t sent = 0;
};

size_t readFile(char* out, size_t size, size_t count, void* user) {
  auto* source = static_cast<FileSource*>(user);
  for (;;) {
    const size_t want = std::min(size * count, size_t(source->size - source->sent));
    const ssize_t n = ::read(source->fd, out, want);
    if (n >= 0) {
      source->sent += n;
      return size_t(n);
    }
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void logFailure(const UploadUrl& url, const char* what, CURLcode code, const char* detail) {
  // Host and port only: the URL's user name and password never reach the log.
  bWriteInfo(4, u"[upload] ftp %S:%ld: %S failed: %S (%S)", url.host.c_str(), url.port, what,
             curl_easy_strerror(code), detail);
}

}  // namespace

FtpClient::FtpClient(UploadUrl url, CurlEasy easy) : url_(std::move(url)), easy_(std::move(easy)) {}

std::unique_ptr<FtpClient> FtpClient::open(const std::string& utf8Url) {
  auto url = UploadUrl::parse(utf8Url);
  if (!url) return nullptr;
  CurlEasy easy = makeEasyHandle("ftp");
  if (!easy) return nullptr;
  CURL* h = easy.get();
  // Active mode: the server connects back to the address of the control connection.
  curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, kConnectTimeoutSeconds * 1000);
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kStallTimeoutSeconds);
  // Remote names go to STOR exactly as given, relative to the login folder.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  if (url->hasUser) {
    curl_easy_setopt(h, CURLOPT_USERNAME, url->user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, url->password.c_str());
  }
  // Log in now: connect, USER/PASS, and nothing else.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url->with("ftp", "/").c_str());
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  if (code != CURLE_OK) {
    logFailure(*url, "login", code, error);
    return nullptr;
  }
  return std::unique_ptr<FtpClient>(new FtpClient(std::move(*url), std::move(easy)));
}

bool FtpClient::store(const std::string& remoteName, curl_off_t size, curl_read_callback read,
                      void* source) {
  // The name is escaped into the URL's path; libcurl decodes it again for STOR and refuses
  // control characters (no second command can be smuggled in).
  CurlUrl target(curl_url());
  if (!target) return false;
  if (curl_url_set(target.get(), CURLUPART_URL, url_.with("ftp", "/").c_str(), 0) != CURLUE_OK ||
      curl_url_set(target.get(), CURLUPART_PATH, ("/" + remoteName).c_str(), CURLU_URLENCODE) !=
          CURLUE_OK) {
    return false;
  }
  char* text = nullptr;
  if (curl_url_get(target.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return false;
  CurlString fullUrl(text);

  CURL* h = easy_.get();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, fullUrl.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read);
  curl_easy_setopt(h, CURLOPT_READDATA, source);
  const CURLcode code = curl_easy_perform(h);
  curl_off_t uploaded = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  if (code != CURLE_OK) {
    logFailure(url_, "STOR", code, error);
    return false;
  }
  return uploaded == size;
}

bool FtpClient::upload(const void* data, size_t size, const std::string& remoteName) {
  MemorySource source{static_cast<const unsigned char*>(data), size};
  return store(remoteName, curl_off_t(size), readMemory, &source) && source.offset == size;
}

bool FtpClient::uploadFile(const std::string& localPath, const std::string& remoteName) {
  UniqueFd fd(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FileSource source{fd.get(), curl_off_t(st.st_size)};
  return store(remoteName, curl_off_t(st.st_size), readFile, &source) &&
         source.sent == curl_off_t(st.st_size);
}

}  // namespace kelvo
