#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"

namespace keelory_ai_desktop_lib {

// One answer to an asset request.
struct AssetResponse {
  int status = 200;
  std::string_view key;  // the table entry served
  std::string media_type;
  std::shared_ptr<const std::vector<std::uint8_t>> body;
  std::optional<std::string> content_policy;  // HTML answers only
};

// Answers the webview's requests for UI assets from the embedded table: resolves
// the path, decompresses the entry (each entry once, then kept), and attaches
// the content policy to HTML answers.
class AssetServer {
 public:
  AssetServer(EmbeddedAssets assets, std::string content_policy);

  // Resolves `request_path` (the URL's path, still percent-encoded). Only when
  // the table has no entry page or an entry is corrupt is the status not 200.
  AssetResponse serve(std::string_view request_path);

  // Replaces the content policy of the HTML answers from now on.
  void set_content_policy(std::string_view content_policy);

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> decompressed(const AssetEntry& entry);

  EmbeddedAssets assets_;
  std::mutex policy_mutex_;
  std::string html_policy_;
  std::mutex cache_mutex_;
  std::map<std::string_view, std::shared_ptr<const std::vector<std::uint8_t>>> cache_;
};

}  // namespace keelory_ai_desktop_lib
