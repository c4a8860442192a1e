/*
 * Hands the choice to pick_default_model, so an empty or unmatched list gets whatever that
 * function returns.
 */
#include "llm/provider_models.h"

#include "llm/llm.h"

namespace qorv {

std::optional<std::string> default_model_for_provider(std::string_view provider_id,
                                                      std::vector<std::string> models) {
    return pick_default_model(provider_id, models);
}

}  // namespace qorv
