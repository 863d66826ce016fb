#include "interception/filter_client.h"

namespace zorv {

void Configure(IFilter& filter, const FilterRecipe& recipe) {
    ThrowIfError(filter.SetFunctionId(&recipe.function), "SetFunctionId failed");
    ThrowIfError(filter.SetProcessingType(recipe.processingType), "SetProcessingType failed");
    if (recipe.timeout)
        ThrowIfError(filter.SetTimeout(*recipe.timeout), "SetTimeout failed");
    if (recipe.action)
        ThrowIfError(filter.SetAction(*recipe.action), "SetAction failed");
    for (const auto& [id, kind, value, mode] : recipe.conditions) {
        ThrowIfError(filter.AddParameter(id, kind, value.size() * sizeof(uint32_t), value.data(), mode),
                     "AddParameter failed");
    }
    if (recipe.persistent)
        ThrowIfError(filter.SetPersistent(true), "SetPersistent failed");

    // The flags came with later generations of the interface.
    if (recipe.flagBit28)
        ThrowIfError(oxa::query_interface_cast<IFilter5>(&filter)->SetFlagBit28(true), "SetFlagBit28 failed");
    if (recipe.flagBit30)
        ThrowIfError(oxa::query_interface_cast<IFilter3>(&filter)->SetFlagBit30(true), "SetFlagBit30 failed");
}

} // namespace zorv
