#include "llm/provider_models.h"

#include "llm/llm.h"

namespace qorv {

std::optional<std::string> default_model_for_provider(std::string_view provider_id,
                                                      std::vector<std::string> models) {
    return pick_default_model(provider_id, models);
}

std::vector<std::string> clone_string_list(const std::vector<std::string>& list) {
    return list;
}

}  // namespace qorv
