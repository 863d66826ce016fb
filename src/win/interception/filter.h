#pragma once

#include "driver_client/application_requests.h"
#include "interception/week_schedule.h"

namespace zorv {

/// A filter while the client fills it in. It sends nothing: the back end reads it when it is submitted.
class Filter : public Component<oxa::Generations<IFilter5, IFilter4, IFilter3, IFilter2, IFilter>> {
public:
    /// Throws.
    static oxa::objptr_t<Filter> Create(oxa::IServiceLocator* locator, uint32_t appId, bool blocking);

    Filter(oxa::IServiceLocator* locator, uint32_t appId, bool blocking);

    ResultCode OXA_CALL GetFilterId(uint32_t* id) override { return HandOut(m_filterId, id); }
    ResultCode OXA_CALL GetFunctionId(FunctionID* id) override { return HandOut(m_functionId, id); }
    ResultCode OXA_CALL SetFunctionId(const FunctionID* id) override;
    ResultCode OXA_CALL GetProcessingType(uint32_t* type) override { return HandOut(m_processingType, type); }
    ResultCode OXA_CALL SetProcessingType(uint32_t type) override;
    ResultCode OXA_CALL GetTimeout(uint32_t* milliseconds) override { return HandOut(m_timeout, milliseconds); }
    ResultCode OXA_CALL SetTimeout(uint32_t milliseconds) override;
    ResultCode OXA_CALL GetAction(uint32_t* action) override { return HandOut(m_action, action); }
    ResultCode OXA_CALL SetAction(uint32_t action) override;
    ResultCode OXA_CALL SetInclusivePidList(IPidList* list) override;
    ResultCode OXA_CALL SetExclusivePidList(IPidList* list) override;
    ResultCode OXA_CALL AddParameter(uint32_t id, uint32_t kind, uint32_t size, const void* value,
                                     uint32_t mode) override;
    ResultCode OXA_CALL SetNonBlocking(bool value) override;
    ResultCode OXA_CALL IsNonBlocking(bool* value) override { return HandOut(Has(NonBlocking), value); }
    ResultCode OXA_CALL SetWeekHourMask(const uint8_t* mask) override;
    ResultCode OXA_CALL GetWeekHourMask(uint8_t* mask) override;
    ResultCode OXA_CALL SetPersistent(bool value) override;
    ResultCode OXA_CALL IsPersistent(bool* value) override { return HandOut(Has(Persistent), value); }
    ResultCode OXA_CALL SetFlagBit30(bool value) override { return SetFlag(Bit30, value); }
    ResultCode OXA_CALL GetFlagBit30(bool* value) override { return HandOut(Has(Bit30), value); }
    ResultCode OXA_CALL GetSchedule(IWeekSchedule** schedule) override;
    ResultCode OXA_CALL SetPersistentIdentifier(const oxa::guid_t* id) override;
    ResultCode OXA_CALL GetPersistentIdentifier(oxa::guid_t* id) override { return HandOut(m_persistentId, id); }
    ResultCode OXA_CALL SetFlagBit31(bool value) override { return SetFlag(Bit31, value); }
    ResultCode OXA_CALL GetFlagBit31(bool* value) override { return HandOut(Has(Bit31), value); }
    ResultCode OXA_CALL SetFlagBit26(bool value) override { return SetFlag(Bit26, value); }
    ResultCode OXA_CALL GetFlagBit26(bool* value) override { return HandOut(Has(Bit26), value); }
    ResultCode OXA_CALL SetOption(uint32_t value) override;
    ResultCode OXA_CALL GetOption(uint32_t* value) override { return HandOut(m_option, value); }
    ResultCode OXA_CALL SetFlagBit28(bool value) override { return SetFlag(Bit28, value); }
    ResultCode OXA_CALL GetFlagBit28(bool* value) override { return HandOut(Has(Bit28), value); }
    ResultCode OXA_CALL SetInclusivePidCollection(ICollection* collection) override;
    ResultCode OXA_CALL SetExclusivePidCollection(ICollection* collection) override;

    // For the back end.

    uint32_t AppId() const noexcept { return m_appId; }
    uint32_t FilterId() const noexcept { return m_filterId; }
    void SetFilterId(uint32_t id) noexcept { m_filterId = id; }
    const FunctionID& Function() const noexcept { return m_functionId; }
    bool KeptByDriver() const noexcept { return Has(Persistent); }
    const WeekSchedule& Schedule() const noexcept { return *m_schedule; }
    /// The blocks stay the filter's.
    std::vector<const FilterParameterBlock*> GetParameters() const;
    /// All but the parameters and the schedule. It points into the filter.
    qrt::FilterSettings Settings() const;

private:
    /// The bits of the driver's flags word.
    enum Flag : uint32_t {
        Blocking = 0x00000001,
        Action1 = 0x00000004,
        Action0 = 0x00020000,
        Persistent = 0x00400000,
        Bit26 = 0x04000000,
        NonBlocking = 0x08000000,
        Bit28 = 0x10000000,
        Bit30 = 0x40000000,
        Bit31 = 0x80000000,
    };

    bool Has(Flag flag) const noexcept { return (m_flags & flag) != 0; }
    ResultCode SetFlag(Flag flag, bool value) noexcept;
    uint32_t BuildFilterFlags() const noexcept;

    const uint32_t m_appId;
    uint32_t m_filterId = 0;
    oxa::guid_t m_persistentId;
    FunctionID m_functionId;
    uint32_t m_processingType = ProcessingType::PreProcess;
    uint32_t m_action;
    uint32_t m_timeout = 0;
    uint32_t m_option = 0;
    uint32_t m_flags; ///< without those of the action
    oxa::objptr_t<WeekSchedule> m_schedule;
    std::vector<oxa::types::bytes_t> m_parameters; ///< each a `FilterParameterBlock` and its value
    oxa::objptr_t<ICollection> m_inclusivePids;
    oxa::objptr_t<ICollection> m_exclusivePids;
};

} // namespace zorv
