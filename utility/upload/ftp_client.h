// SPDX-License-Identifier: MIT
// An FTP connection, logged in at creation, that stores buffers and files (active mode, binary).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "upload/curl_handles.h"
#include "upload/upload_url.h"

namespace kelvo {

class FtpClient {
 public:
  // Connects to the URL's host and port and logs in with its user name and password (anonymous
  // when the URL has no user name). Null when the URL is rejected or the login fails.
  static std::unique_ptr<FtpClient> open(const std::string& utf8Url);

  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Stores size bytes of data as remoteName (UTF-8). True when every byte was stored.
  bool upload(const void* data, size_t size, const std::string& remoteName);
  // Stores the local file at localPath (UTF-8) as remoteName. True on success.
  bool uploadFile(const std::string& localPath, const std::string& remoteName);

 private:
  FtpClient(UploadUrl url, CurlEasy easy);

  // Runs one STOR of size bytes fed by read (libcurl's read callback) with source as its data.
  bool store(const std::string& remoteName, curl_off_t size, curl_read_callback read, void* source);

  UploadUrl url_;
  CurlEasy easy_;  // holds the control connection between uploads
};

}  // namespace kelvo
