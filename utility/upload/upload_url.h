// SPDX-License-Identifier: MIT
// A client URL split into the parts the FTP and HTTP clients use.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

// The parts of a URL as libcurl's URL parser reads them. The port is the URL's own or the one
// its scheme implies. User name and password are decoded; path and query stay escaped.
struct UploadUrl {
  std::string host;  // IPv6 addresses keep their brackets
  long port = 0;
  bool hasUser = false;
  std::string user;
  std::string password;
  std::string pathAndQuery;  // "/" at least

  // Null when libcurl rejects the URL or it names no host or no port.
  static std::optional<UploadUrl> parse(const std::string& utf8Url);

  // "<scheme>://host:port" followed by path (already escaped, starting with "/").
  std::string with(const char* scheme, const std::string& path) const;
};

}  // namespace kelvo
