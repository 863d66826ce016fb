#include "class_table.h"

#include <oxa/rtl/objbase.h>

oxa::ResultCode OXA_CALL oxaGetObjectFactory(uint32_t /*reserved*/, oxa::ClassId classId,
                                             oxa::IObjectFactory** factory) {
    if (!factory)
        return oxa::result::InvalidArgument;
    *factory = zorv::FindObjectFactory(classId);
    return *factory ? oxa::result::Ok : oxa::result::NotImplemented;
}

oxa::ResultCode OXA_CALL oxaCanUnloadModule() {
    return oxa::ModuleLockCount == 0 ? oxa::result::Ok : oxa::result::False;
}
