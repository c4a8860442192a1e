#pragma once
// Errors as values: an outermost message with its chain of causes. The UI shows `message()`,
// the log gets `chain()` joined by ": ".
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qorv {

class Error {
  public:
    Error() = default;
    explicit Error(std::string message) { parts_.push_back(std::move(message)); }

    // Wraps this error in an outer context: "context: cause".
    Error context(std::string outer) const {
        Error e;
        e.parts_.reserve(parts_.size() + 1);
        e.parts_.push_back(std::move(outer));
        e.parts_.insert(e.parts_.end(), parts_.begin(), parts_.end());
        return e;
    }

    const std::string& message() const {
        static const std::string empty;
        return parts_.empty() ? empty : parts_.front();
    }
    std::string chain() const {
        std::string out;
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (i) out += ": ";
            out += parts_[i];
        }
        return out;
    }
    const std::vector<std::string>& parts() const { return parts_; }

  private:
    std::vector<std::string> parts_;
};

// A value or an error.
template <typename T>
class Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

// Success carries nothing.
struct Ok {};
using Status = Result<Ok>;
inline Status ok_status() { return Ok{}; }

}  // namespace qorv
