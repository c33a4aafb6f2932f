// SPDX-License-Identifier: MIT
// Owners of libcurl handles, the one-time library setup and the limits every transfer uses.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace kelvo {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Seconds allowed to set up a TCP connection (and, in active FTP mode, for the server to connect
// back for the data channel).
inline constexpr long kConnectTimeoutSeconds = 15;
// A transfer that moves no byte for this many seconds, or a server that leaves a command
// unanswered for as long, is abandoned.
inline constexpr long kStallTimeoutSeconds = 30;

// A new easy handle with the settings shared by the FTP and HTTP clients: direct connection (no
// proxy from the environment), the time limits above, no signals, only the given protocol.
// Null when libcurl cannot make one.
CurlEasy makeEasyHandle(const char* protocol);

}  // namespace kelvo
