// Result.h - the tool's one way to say that something failed: a kind, which decides what
// happens next, and a message in words, which is only ever shown.
#ifndef VELMAR_TOOL_RESULT_H
#define VELMAR_TOOL_RESULT_H

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "ExitStatus.h"

namespace tool {

enum class FailureKind {
    kUsage,        // the command line asks for what cannot be done
    kInput,        // an input cannot be read, or is not what the work needs
    kNotH264,      // an input holds no H.264 stream at all
    kOutput,       // an output cannot be written
    kUnavailable,  // the program was built without the libraries the work needs
    kLimit,        // more than one recording can hold
};

struct Failure {
    FailureKind kind = FailureKind::kInput;
    std::string strText;
};

// A value, or the failure that left none.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_value(std::move(failure)) {}

    explicit operator bool() const noexcept { return std::holds_alternative<T>(m_value); }
    T& operator*() & { return std::get<T>(m_value); }
    T&& operator*() && { return std::get<T>(std::move(m_value)); }
    T* operator->() { return &std::get<T>(m_value); }
    const T* operator->() const { return &std::get<T>(m_value); }
    const Failure& Error() const { return std::get<Failure>(m_value); }

private:
    std::variant<T, Failure> m_value;
};

// Work that gives no value: done, or the failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {}

    explicit operator bool() const noexcept { return !m_failure; }
    const Failure& Error() const { return *m_failure; }

private:
    std::optional<Failure> m_failure;
};

using Status = Result<void>;

inline Failure Fail(FailureKind kind, std::string strText) { return Failure{kind, std::move(strText)}; }

// What the process says for a failure that ends a command.
constexpr ExitStatus ExitStatusFor(FailureKind kind) noexcept {
    return kind == FailureKind::kUsage ? ExitStatus::kUsage : ExitStatus::kFailure;
}

}  // namespace tool

#endif  // VELMAR_TOOL_RESULT_H
