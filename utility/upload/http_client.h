// SPDX-License-Identifier: MIT
// An HTTP client with one prepared multipart POST that every upload sends again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "upload/curl_handles.h"
#include "upload/upload_url.h"

namespace kelvo {

class HttpClient {
 public:
  // The boundary of every form the kit posts.
  static constexpr const char* kBoundary = "---------------------------7db29f2140360";

  // Prepares a POST to the URL's host, port, path and query over plain HTTP (whatever the
  // scheme; user name and password are not used). Null when the URL is rejected. Nothing is
  // sent until the first upload.
  static std::unique_ptr<HttpClient> open(const std::string& utf8Url);

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Posts size bytes of data as the form's file field with the given narrow content type and
  // file name. True when the server answered 200.
  bool upload(const void* data, size_t size, const std::string& contentType,
              const std::string& fileName);

 private:
  HttpClient(UploadUrl url, CurlEasy easy, CurlList headers);

  UploadUrl url_;
  CurlEasy easy_;     // the prepared request; holds the connection between uploads
  CurlList headers_;  // the request's own header lines, used by easy_
};

}  // namespace kelvo
