// SPDX-License-Identifier: MIT
// An HTTP client with one prepared multipart POST that every upload sends again.
#include "upload/http_client.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kelvo/base.h"

namespace kelvo {

namespace {

// The request body in three pieces: the part's head, the caller's bytes (not copied) and the
// closing boundary.
struct FormBody {
  // The pieces are sent in order. piece is the index of the one being sent and offset is how many
  // of its bytes have gone already; piece equal to 3 means the whole body is out.
  std::array<std::string_view, 3> pieces;
  size_t piece = 0;
  size_t offset = 0;
};

// Fills up to size*count bytes and may cross piece boundaries in one call. With room 100 and a
// 150-byte head at offset 120, it copies 30 head bytes and then 70 data bytes. An empty piece is
// stepped over, and 0 is returned once the tail is done, which ends the body.
size_t readBody(char* out, size_t size, size_t count, void* user) {
  auto* body = static_cast<FormBody*>(user);
  size_t room = size * count;
  size_t written = 0;
  while (room > 0 && body->piece < body->pieces.size()) {
    const std::string_view piece = body->pieces[body->piece];
    const size_t n = std::min(room, piece.size() - body->offset);
    std::memcpy(out + written, piece.data() + body->offset, n);
    written += n;
    room -= n;
    body->offset += n;
    if (body->offset == piece.size()) {
      ++body->piece;
      body->offset = 0;
    }
  }
  return written;
}

// Rewinds the body when libcurl sends the request again on a fresh connection.
int seekBody(void* user, curl_off_t offset, int origin) {
  auto* body = static_cast<FormBody*>(user);
  // Only absolute positions are supported; relative seeks make libcurl find another way or fail.
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  size_t rest = size_t(offset);
  body->piece = 0;
  // Skips whole pieces the offset passes. With pieces of 150, 1000 and 50 bytes, offset 400 lands
  // in the data at 250; offset 1200 ends exactly after the tail.
  while (body->piece < body->pieces.size() && rest >= body->pieces[body->piece].size()) {
    rest -= body->pieces[body->piece].size();
    ++body->piece;
  }
  // An offset past the body's total length, such as 1201 in the example above.
  if (body->piece == body->pieces.size() && rest != 0) return CURL_SEEKFUNC_FAIL;
  body->offset = rest;
  return CURL_SEEKFUNC_OK;
}

// The answer's body is read to its end and dropped.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

HttpClient::HttpClient(UploadUrl url, CurlEasy easy, CurlList headers)
    : url_(std::move(url)), easy_(std::move(easy)), headers_(std::move(headers)) {}

std::unique_ptr<HttpClient> HttpClient::open(const std::string& utf8Url) {
  auto url = UploadUrl::parse(utf8Url);
  if (!url) return nullptr;
  CurlEasy easy = makeEasyHandle("http");
  if (!easy) return nullptr;

  // The form's content type, exactly one per request and without spaces; no "Expect:" (the body
  // follows the header at once) and no "Accept:" line.
  const std::string contentType =
      std::string("Content-Type:multipart/form-data;boundary=") + kBoundary;
  CurlList headers;
  // curl_slist_append returns the new head of the list. Releasing before reset keeps reset from
  // freeing the list that next still uses. On failure, headers keeps the old list and frees it on
  // return.
  for (const char* line : {contentType.c_str(), "Expect:", "Accept:"}) {
    curl_slist* next = curl_slist_append(headers.get(), line);
    if (next == nullptr) return nullptr;
    (void)headers.release();
    headers.reset(next);
  }

  CURL* h = easy.get();
  // The scheme is forced to http, so the host, port, path and query are all that is taken from the
  // URL.
  curl_easy_setopt(h, CURLOPT_URL, url->with("http", url->pathAndQuery).c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, which is why headers_ holds the list for as long as easy_
  // lives.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
  curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, seekBody);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  return std::unique_ptr<HttpClient>(
      new HttpClient(std::move(*url), std::move(easy), std::move(headers)));
}

bool HttpClient::upload(const void* data, size_t size, const std::string& contentType,
                        const std::string& fileName) {
  // contentType and fileName go into the part's header lines verbatim; the export callers refuse
  // line breaks in them.
  const std::string head = std::string("--") + kBoundary + "\r\n" +
                           "Content-Disposition:form-data;name=\"file\";filename=\"" + fileName +
                           "\"\r\n" + "Content-Type:" + contentType + "\r\n\r\n";
  const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
  // The views point at the locals head and tail and at the caller's bytes, so they stay valid only
  // for the duration of this call.
  FormBody body{{std::string_view(head), std::string_view(static_cast<const char*>(data), size),
                 std::string_view(tail)}};

  CURL* h = easy_.get();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_READDATA, &body);
  curl_easy_setopt(h, CURLOPT_SEEKDATA, &body);
  // The Content-Length is the sum of the three pieces, which must match exactly what readBody
  // produces.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(head.size() + size + tail.size()));
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Clears the pointers to the local body so that the reused handle keeps nothing that dangles
  // after the return.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_SEEKDATA, nullptr);
  if (code != CURLE_OK) {
    bWriteInfo(4, u"[upload] http %S:%ld: POST failed: %S (%S)", url_.host.c_str(), url_.port,
               curl_easy_strerror(code), error);
    return false;
  }
  // Only 200 counts as success; other 2xx answers are failures too.
  if (status != 200) {
    bWriteInfo(4, u"[upload] http %S:%ld: server answered %ld", url_.host.c_str(), url_.port,
               status);
    return false;
  }
  // Also requires that readBody actually delivered every piece.
  return body.piece == body.pieces.size();
}

}  // namespace kelvo
