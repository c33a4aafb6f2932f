// SPDX-License-Identifier: MIT
// A client URL split into the parts the FTP and HTTP clients use.
#include "upload/upload_url.h"

#include "upload/curl_handles.h"

namespace kelvo {

namespace {

// Returns nullopt when libcurl reports an error for this part, which includes a part the URL
// lacks, or hands back null; otherwise the text is wrapped in CurlString and copied into a
// std::string.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  CurlString owner(text);
  return std::string(text);
}

}  // namespace

std::optional<UploadUrl> UploadUrl::parse(const std::string& utf8Url) {
  CurlUrl url(curl_url());
  if (!url) return std::nullopt;
  // Unsafe characters such as spaces are escaped rather than refused.
  if (curl_url_set(url.get(), CURLUPART_URL, utf8Url.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  UploadUrl result;
  auto host = part(url.get(), CURLUPART_HOST, 0);
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || host->empty() || !port) return std::nullopt;
  result.host = *host;
  try {
    result.port = std::stol(*port);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (result.port <= 0 || result.port > 65535) return std::nullopt;
  if (auto user = part(url.get(), CURLUPART_USER, CURLU_URLDECODE)) {
    result.hasUser = true;
    result.user = *user;
  }
  if (auto password = part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE)) {
    result.password = *password;
  }
  result.pathAndQuery = part(url.get(), CURLUPART_PATH, 0).value_or("/");
  if (result.pathAndQuery.empty()) result.pathAndQuery = "/";
  if (auto query = part(url.get(), CURLUPART_QUERY, 0)) result.pathAndQuery += "?" + *query;
  return result;
}

std::string UploadUrl::with(const char* scheme, const std::string& path) const {
  return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
}

}  // namespace kelvo
