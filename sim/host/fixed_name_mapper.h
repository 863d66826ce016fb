#pragma once

#include "sim/host/host_object.h"

#include <zorv/name_mapper.h>

namespace sim {

/// A file-name mapper that gives one kernel name for every file. For one thread.
class FixedNameMapper : public ScopedObject<zorv::IFileNameMapper> {
public:
    explicit FixedNameMapper(std::wstring name) : kernelName(std::move(name)) {}

    ResultCode OXA_CALL KernelFileName2UserFileName(const wchar_t*, oxa::types::wstring_t&) override {
        return result::NotImplemented;
    }
    ResultCode OXA_CALL Reserved() override { return result::NotImplemented; }
    ResultCode OXA_CALL UserFileName2KernelFileName(const wchar_t* userName, oxa::types::wstring_t& name) override {
        lastUserName = userName;
        name.assign(kernelName);
        return code;
    }

    std::wstring kernelName;
    ResultCode code = result::Ok;
    std::wstring lastUserName;
};

} // namespace sim
