#pragma once

#include <oxa/rtl/string.h>

#include <exception>
#include <memory>
#include <source_location>
#include <typeinfo>

namespace oxa {

/// The root of the framework's exceptions: a message and where it was raised. `what()` is the name of the class.
class Exception : public std::exception {
public:
    explicit Exception(types::wstring_t message, std::source_location where = std::source_location::current()) noexcept
        : m_file(where.file_name()), m_line(static_cast<int32_t>(where.line())), m_message(std::move(message)) {}
    Exception(const Exception& other);
    Exception(Exception&&) noexcept = default;

    virtual types::wstring_t Description() const { return m_message; }
    [[noreturn]] virtual void Rethrow() const = 0;
    /// The caller owns the copy.
    virtual Exception* Clone() const = 0;

    const char* File() const noexcept { return m_file; }
    int32_t Line() const noexcept { return m_line; }
    const types::wstring_t& Message() const noexcept { return m_message; }

    /// The exception that caused this one, if any.
    const Exception* Nested() const noexcept { return m_nested.get(); }
    void SetNested(const Exception& cause) { m_nested.reset(cause.Clone()); }

private:
    const char* m_file;
    int32_t m_line;
    types::wstring_t m_message;
    std::unique_ptr<Exception> m_nested;
};

/// Supplies `Rethrow` and `Clone` for `Derived`.
template <class Derived, class Base>
class ExceptionBase : public Base {
public:
    using Base::Base;

    [[noreturn]] void Rethrow() const override { throw Derived(static_cast<const Derived&>(*this)); }
    Exception* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class RuntimeError : public ExceptionBase<RuntimeError, Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "RuntimeError"; }
};

/// Catch this class to catch every exception that carries a code.
class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
public:
    explicit ResultCodeException(ResultCode code, types::wstring_t message = {},
                                 std::source_location where = std::source_location::current()) noexcept
        : ExceptionBase(std::move(message), where), m_code(code) {}

    const char* what() const noexcept override { return "ResultCodeException"; }
    types::wstring_t Description() const override;
    ResultCode Code() const noexcept { return m_code; }

private:
    ResultCode m_code;
};

class SystemException : public ExceptionBase<SystemException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "SystemException"; }
};

class BadQueryInterfaceException : public ExceptionBase<BadQueryInterfaceException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "BadQueryInterfaceException"; }
};

class CheckResultFailedException : public ExceptionBase<CheckResultFailedException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "CheckResultFailedException"; }
};

struct BadCast : std::bad_cast {
    const char* what() const noexcept override { return "bad cast"; }
};

/// A host's handlers may raise these; each has a result code of its own.
namespace contract {

class RequireViolation : public ExceptionBase<RequireViolation, Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "RequireViolation"; }
};

class InvariantViolation : public ExceptionBase<InvariantViolation, Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "InvariantViolation"; }
};

class EnsureViolation : public ExceptionBase<EnsureViolation, Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "EnsureViolation"; }
};

} // namespace contract

/// Throws `CheckResultFailedException` for a failure.
inline void CheckResult(ResultCode code, std::source_location where = std::source_location::current()) {
    if (Failed(code))
        throw CheckResultFailedException(code, {}, where);
}

/// One line with the class, the description and the source position.
types::wstring_t GetExceptionDisplayText(const Exception& exception);

} // namespace oxa
