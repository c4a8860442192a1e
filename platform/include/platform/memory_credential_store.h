#pragma once
// A credential store held in memory, for tests. It can be told to fail like a broken store.
#include <map>
#include <mutex>
#include <utility>

#include "platform/credential_store.h"

namespace platform {

class MemoryCredentialStore final : public CredentialStore {
  public:
    SecretRead read(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (!failure_.empty()) return {std::nullopt, failure_};
        auto it = secrets_.find({std::string(service), std::string(account)});
        if (it == secrets_.end()) return {};
        return {it->second, {}};
    }
    SecretWrite write(std::string_view service, std::string_view account,
                      std::string_view secret) override {
        std::lock_guard lock(mutex_);
        if (!failure_.empty()) return {false, failure_};
        secrets_[{std::string(service), std::string(account)}] = std::string(secret);
        return {true, {}};
    }

    // Every later call fails with `message`; an empty message heals the store.
    void fail_with(std::string message) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(message);
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return secrets_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> secrets_;
    std::string failure_;
};

}  // namespace platform
