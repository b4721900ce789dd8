#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace keelory::server::chat {

// The user's choices for online answers (their settings).
struct ModelSettings {
  std::string model = "gpt-4o-mini";
  double temperature = 0.2;
  int max_tokens = 1024;
};

struct ModelMessage {
  std::string role;  // "system" or "user"
  std::string content;
};

// A chat-completions language model. complete() returns the answer's text, or
// nothing when the model cannot be reached, fails, or runs out of time; the
// caller then answers without it.
class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  virtual std::optional<std::string> complete(const std::vector<ModelMessage>& messages,
                                              const ModelSettings& settings) const = 0;
};

// An OpenAI-compatible endpoint: POST {base_url}/chat/completions with a
// bearer key. The key is sent only in the Authorization header and is never
// logged.
class OpenAiCompatibleModel : public LanguageModel {
 public:
  OpenAiCompatibleModel(std::string base_url, std::string api_key,
                        std::chrono::milliseconds time_limit = std::chrono::seconds(30));

  std::optional<std::string> complete(const std::vector<ModelMessage>& messages,
                                      const ModelSettings& settings) const override;

 private:
  std::string url_;
  std::string api_key_;
  std::chrono::milliseconds time_limit_;
};

}  // namespace keelory::server::chat
