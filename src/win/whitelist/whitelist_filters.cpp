#include "whitelist/whitelist_filters.h"

namespace zorv::whitelist {

std::vector<FilterRecipe> WhitelistFilters(FilterUse use) {
    // The driver gives this function and the conditions their meaning.
    constexpr FunctionID VerdictFunction = {8, 4, 0};
    const FilterCondition common = {170, 2, {0}, 0};
    const FilterCondition verdictFlags = {162, 3, {0x20000000, 0}, 0};
    const FilterCondition cleanupFlags = {162, 9, {0x1000000, 0, 0x3001020, 0}, 0};
    const FilterCondition renameFlags = {162, 9, {0, 0, 0x2001020, 0}, 0};
    const FilterCondition sharedFlags = {162, 9, {32, 0, 32, 4096}, 2};
    const FilterCondition verdictList = {23, 10, {2, 4, 5}, 0};
    const FilterCondition fileList = {23, 10, {2, 4, 5, 0}, 0};

    const bool offline = use == FilterUse::Offline;
    std::vector<FilterRecipe> filters = {
        {.blocking = !offline,
         .function = VerdictFunction,
         .processingType = ProcessingType::PostProcess,
         .conditions = offline ? std::vector{common, verdictFlags, sharedFlags}
                               : std::vector{common, verdictFlags, verdictList, sharedFlags}},
        {.function = file_function::Cleanup,
         .processingType = ProcessingType::PostProcess,
         .conditions = {common, fileList, cleanupFlags, sharedFlags}},
        {.function = file_function::Rename,
         .processingType = ProcessingType::PreProcess,
         .conditions = {common, fileList, renameFlags}},
    };
    for (FilterRecipe& filter : filters) {
        filter.persistent = offline;
        filter.flagBit28 = offline;
        filter.flagBit30 = true;
    }
    return filters;
}

} // namespace zorv::whitelist
