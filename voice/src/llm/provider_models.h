#pragma once
// Small helpers over providers' model lists, for callers that need a model when a mode names none.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

// The default model of a provider id among a freshly listed `models`, which the call takes over.
std::optional<std::string> default_model_for_provider(std::string_view provider_id,
                                                      std::vector<std::string> models);

}  // namespace qorv
