/*
 * Holds either a value of T or an AppError, depending on which constructor ran. The constructors
 * are implicit, so a function returning Result<T> can return either one directly. Accessors assert
 * the matching state, and the void specialization, aliased as Status, stores only an optional
 * error.
 */
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "core/app_error.h"

namespace zorvo {

// A value or an AppError. Functions that can fail return this; exceptions never cross module
// boundaries.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(AppError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // With assertions disabled, std::get on the wrong alternative throws std::bad_variant_access
    // instead of stopping the program.
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    // Moves the value out of a temporary Result, as in std::move(result).value().
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const AppError& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    // Copies the value when ok; the fallback is used only when an error is held.
    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  private:
    std::variant<T, AppError> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    // A default-constructed Status means success.
    Result() = default;
    Result(AppError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const AppError& error() const {
        assert(!ok());
        return *error_;
    }

  private:
    std::optional<AppError> error_;
};

using Status = Result<void>;

}  // namespace zorvo
