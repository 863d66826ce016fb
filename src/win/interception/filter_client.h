#pragma once

// The steps that the library's own clients of the interception share. They use the public interfaces only, and throw
// `ZorvppException` with the code of the step that failed.

#include "utils/component.h"

#include <zorv/interception.h>

#include <optional>
#include <vector>

namespace zorv {

/// An application with one interceptor, which is released first.
template <class Application, class Interceptor>
struct Registration {
    /// Registers at the `Factory` that the host has published. `values` are the arguments of `RegisterApplication`.
    template <class Factory, class... Values>
    static Registration Make(oxa::IServiceLocator* locator, Values... values) {
        Registration made;
        ThrowIfError(GetInterface<Factory>(locator)->RegisterApplication(values..., made.application.put()),
                     "RegisterApplication failed.");
        ThrowIfError(made.application->CreateInterceptor(made.interceptor.put()), "GetInterceptor failed");
        return made;
    }

    oxa::objptr_t<Application> application;
    oxa::objptr_t<Interceptor> interceptor;
};

/// One call of `IFilter::AddParameter`.
struct FilterCondition {
    uint32_t id;
    uint32_t kind;
    std::vector<uint32_t> value;
    uint32_t mode;
};

/// A filter as a row of a table. What is left out keeps its default.
struct FilterRecipe {
    bool blocking = false;
    FunctionID function;
    ProcessingType::ProcessingType processingType = ProcessingType::PreProcess;
    std::optional<uint32_t> timeout = {};
    std::optional<uint32_t> action = {};
    bool persistent = false;
    bool flagBit28 = false;
    bool flagBit30 = false;
    std::vector<FilterCondition> conditions = {};
};

void Configure(IFilter& filter, const FilterRecipe& recipe);

/// Returns the filter's id.
template <class Handler>
uint32_t Submit(IBasicInterceptor<Handler>& interceptor, const FilterRecipe& recipe,
                std::type_identity_t<Handler>* handler) {
    oxa::objptr_t<IFilter> filter;
    if (recipe.blocking)
        ThrowIfError(interceptor.CreateFilter(filter.put()), "CreateFilter failed");
    else
        ThrowIfError(interceptor.CreateNonBlockingFilter(filter.put()), "CreateNonBlockingFilter failed");
    Configure(*filter, recipe);
    ThrowIfError(interceptor.SubmitFilter(filter.get(), handler), "SubmitFilter failed");

    uint32_t id = 0;
    ThrowIfError(filter->GetFilterId(&id), "GetFilterId failed");
    return id;
}

/// The requests to a file system, by the numbers that Windows gives them.
namespace file_function {

constexpr uint32_t HookId = 3;

constexpr FunctionID Create = {HookId, 0x00, 0};
constexpr FunctionID Rename = {HookId, 0x06, 10};
constexpr FunctionID MountVolume = {HookId, 0x0d, 1};
constexpr FunctionID Cleanup = {HookId, 0x12, 0};

} // namespace file_function
} // namespace zorv
