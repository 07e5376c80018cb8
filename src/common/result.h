#pragma once

// Failures travel as values: an operation gives either its value or one
// user-facing text. Nothing here throws.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vantorel {

// The failure side of a Result: the text shown to the player unchanged.
struct Failure {
    std::string text;
    // The status code of a server's refusal (403, 404, ...); 0 for a failure
    // of any other kind.
    std::uint16_t status = 0;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const& { return std::get<1>(state_).text; }
    std::string&& error() && { return std::move(std::get<1>(state_).text); }
    std::uint16_t refusal_status() const { return std::get<1>(state_).status; }

    // Passes the failure on to a caller with another value type.
    Failure failure() const& { return std::get<1>(state_); }
    Failure failure() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return failure_.text; }
    std::uint16_t refusal_status() const { return failure_.status; }
    Failure failure() const { return failure_; }

private:
    Failure failure_;
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace vantorel
