// SPDX-License-Identifier: MIT
// Exports of the FTP and HTTP upload clients.
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

#include "base/export_guard.h"
#include "base/utf.h"
#include "kelvo/utility.h"
#include "upload/ftp_client.h"
#include "upload/http_client.h"
#include "upload/narrow_text.h"

// The opaque handle given to callers. The caller owns it until uReleaseFtp, whose delete closes
// the client.
struct KelvoFtp {
  std::unique_ptr<kelvo::FtpClient> client;
};

struct KelvoHttp {
  std::unique_ptr<kelvo::HttpClient> client;
};

using kelvo::guarded;

namespace {

// A null pointer and a zero-length string are both treated as missing.
bool empty(const KelvoChar* s) { return s == nullptr || s[0] == 0; }

// Text that goes into the form's header lines: a line break in it would end the line early
// and let the rest pass for further header lines, so such text is refused.
bool holdsLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Both texts are converted to the thread locale's narrow encoding, where unrepresentable
// characters become "?". Text holding CR or LF is refused before anything is sent.
int postForm(kelvo::HttpClient& client, const void* data, uint32_t size,
             const KelvoChar* contentType, const KelvoChar* fileName) {
  const std::string type = kelvo::toLocaleNarrow(contentType);
  const std::string name = kelvo::toLocaleNarrow(fileName);
  if (holdsLineBreak(type) || holdsLineBreak(name)) return 0;
  return client.upload(data, size, type, name) ? 1 : 0;
}

}  // namespace

KELVO_API KelvoFtp* KELVO_CALL uCreateFtp(const KelvoChar* url) {
  return guarded(u"uCreateFtp", static_cast<KelvoFtp*>(nullptr), [&]() -> KelvoFtp* {
    if (empty(url)) return nullptr;
    auto client = kelvo::FtpClient::open(kelvo::toUtf8(url));
    if (!client) return nullptr;
    return new KelvoFtp{std::move(client)};
  });
}

// Returns 0 for a null handle; otherwise it deletes the wrapper, which also destroys its client.
KELVO_API int KELVO_CALL uReleaseFtp(KelvoFtp* ftp) {
  return guarded(u"uReleaseFtp", 0, [&] {
    if (ftp == nullptr) return 0;
    delete ftp;
    return 1;
  });
}

KELVO_API int KELVO_CALL uFtpUpload(KelvoFtp* ftp, const void* data, uint32_t size,
                                    const KelvoChar* remoteName) {
  return guarded(u"uFtpUpload", 0, [&] {
    // An empty buffer or a missing remote name is refused without touching the connection.
    if (ftp == nullptr || data == nullptr || size == 0 || empty(remoteName)) return 0;
    return ftp->client->upload(data, size, kelvo::toUtf8(remoteName)) ? 1 : 0;
  });
}

KELVO_API int KELVO_CALL uFtpUploadFile(KelvoFtp* ftp, const KelvoChar* localPath,
                                        const KelvoChar* remoteName) {
  return guarded(u"uFtpUploadFile", 0, [&] {
    if (ftp == nullptr || empty(localPath) || empty(remoteName)) return 0;
    // Both paths are converted to UTF-8, which FtpClient expects for the local path and the remote
    // name alike.
    return ftp->client->uploadFile(kelvo::toUtf8(localPath), kelvo::toUtf8(remoteName)) ? 1 : 0;
  });
}

KELVO_API KelvoHttp* KELVO_CALL uCreateHttp(const KelvoChar* url) {
  return guarded(u"uCreateHttp", static_cast<KelvoHttp*>(nullptr), [&]() -> KelvoHttp* {
    if (empty(url)) return nullptr;
    auto client = kelvo::HttpClient::open(kelvo::toUtf8(url));
    if (!client) return nullptr;
    return new KelvoHttp{std::move(client)};
  });
}

// Returns 0 for a null handle; otherwise it deletes the wrapper and its client.
KELVO_API int KELVO_CALL uReleaseHttp(KelvoHttp* http) {
  return guarded(u"uReleaseHttp", 0, [&] {
    if (http == nullptr) return 0;
    delete http;
    return 1;
  });
}

KELVO_API int KELVO_CALL uHttpUpload(KelvoHttp* http, const void* data, uint32_t size,
                                     const KelvoChar* contentType, const KelvoChar* fileName) {
  return guarded(u"uHttpUpload", 0, [&] {
    if (http == nullptr || data == nullptr || size == 0 || empty(contentType) || empty(fileName)) {
      return 0;
    }
    // data and size are passed on as they are; HttpClient does not copy them.
    return postForm(*http->client, data, size, contentType, fileName);
  });
}

KELVO_API int KELVO_CALL uHttpUploadFile(KelvoHttp* http, const KelvoChar* localPath,
                                         const KelvoChar* contentType, const KelvoChar* fileName) {
  return guarded(u"uHttpUploadFile", 0, [&] {
    if (http == nullptr || empty(localPath) || empty(contentType) || empty(fileName)) return 0;
    const int fd = ::open(kelvo::toUtf8(localPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // The whole file is read into memory first; an empty file is refused without sending.
    std::vector<unsigned char> content;
    struct stat st {};
    // The file must be regular, non-empty and no larger than UINT32_MAX bytes, because postForm
    // takes a uint32_t size; a 5 GB file is refused.
    bool readAll = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                   st.st_size <= off_t(UINT32_MAX);
    if (readAll) {
      content.resize(size_t(st.st_size));
      size_t got = 0;
      // Short reads continue and EINTR retries. A read that returns 0 or an error stops the loop,
      // so a file that shrank after fstat leaves readAll false.
      while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
      }
      readAll = got == content.size();
    }
    ::close(fd);
    if (!readAll) return 0;
    // The size cast cannot truncate, since it was already checked against UINT32_MAX above.
    return postForm(*http->client, content.data(), uint32_t(content.size()), contentType, fileName);
  });
}
