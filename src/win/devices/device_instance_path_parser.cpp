#include "devices/device_instance_path_parser.h"

#include "utils/split.h"

#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/predicate.hpp>

namespace zorv {
namespace {

using Text = std::wstring_view;

std::vector<Text> SplitIntoAtLeast(size_t count, Text text, wchar_t separator, Where where = Where::current()) {
    std::vector<Text> pieces = Split(text, separator);
    if (pieces.size() < count)
        throw ZorvppException(result::Unexpected, where);
    return pieces;
}

ZorvppException IncorrectFormat(Text id, Where where = Where::current()) noexcept {
    return ZorvppException(result::Unexpected, where) << "Incorrect format: " << id;
}

Text WithoutPadding(Text field) {
    return field.substr(0, field.find_last_not_of(L'_') + 1);
}

/// `id` from the first `key` on; empty when it has none.
Text FromKey(Text id, Text key) {
    const auto match = boost::ifind_first(id, key);
    return match ? Text(match.begin(), id.end()) : Text();
}

/// Takes the type off the front of `id`.
Text ExtractDeviceTypePrefix(Text& id) {
    static constexpr Text Types[] = {L"Disk", L"Cdrom", L"Printer", L"Scanner", L"Optical", L"CardReader", L"Net"};

    for (const Text type : Types) {
        if (!boost::istarts_with(id, type))
            continue;
        id.remove_prefix(type.size());
        if (id.starts_with(L'&'))
            id.remove_prefix(1);
        return type;
    }
    return {};
}

/// Vendor, product and perhaps a revision. With more pieces than that, none of them is known to be the revision.
void SetProduct(std::span<const Text> pieces, DeviceIdInfo& info) {
    info.m_productId.assign(pieces[0]).append(L"&").append(pieces[1]);
    if (pieces.size() == 3)
        info.m_revision.assign(pieces[2]);
}

/// VID_046D&PID_C52B&MI_00
void ParseUsbDeviceId(Text id, DeviceIdInfo& info) {
    SetProduct(SplitIntoAtLeast(2, id, L'&'), info);
}

/// Disk&Ven_Acme&Prod_Stick&Rev_1.26
void ParseUsbStorDeviceId(Text id, DeviceIdInfo& info) {
    const std::vector<Text> pieces = SplitIntoAtLeast(3, id, L'&');
    info.m_deviceType.assign(pieces[0]);
    SetProduct(std::span(pieces).subspan(1), info);
}

/// A type, a model and perhaps a revision, in fields of fixed width.
void ParseIdeDeviceId(Text id, DeviceIdInfo& info) {
    constexpr size_t ModelWidth = 40;
    constexpr size_t RevisionWidth = 8;

    Text fields = id;
    info.m_deviceType.assign(ExtractDeviceTypePrefix(fields));
    if (fields.size() != ModelWidth && fields.size() != ModelWidth + RevisionWidth)
        throw ZorvppException(result::Unexpected) << "Incorrect IDE format: " << id;

    info.m_productId.assign(WithoutPadding(fields.substr(0, ModelWidth)));
    if (fields.size() > ModelWidth)
        info.m_revision.assign(WithoutPadding(fields.substr(ModelWidth)));
}

/// Acme-Card-1234
void ParsePcmciaDeviceId(Text id, DeviceIdInfo& info) {
    const std::vector<Text> pieces = Split(id, L'-');
    if (pieces.size() < 2)
        throw ZorvppException(result::Unspecified) << "Instance path, " << id << ", is not '-' separated";
    if (!boost::iequals(pieces[0], L"UNKNOWN_MANUFACTURER") && !boost::iequals(pieces[0], L"mtd"))
        info.m_productId.assign(pieces[0]).append(L"-").append(pieces[1]);
}

/// VEN_8086&DEV_1C3A&SUBSYS_1C3A1043&REV_04
void ParsePciDeviceId(Text id, DeviceIdInfo& info) {
    constexpr size_t FieldWidth = 8;
    constexpr Text RevisionKey = L"REV_";
    constexpr size_t RevisionDigits = 2;

    if (!boost::istarts_with(id, L"VEN_"))
        return;
    if (id.size() < FieldWidth)
        throw ZorvppException(result::Unexpected);
    info.m_productId.assign(id.substr(0, FieldWidth));

    const Text device = FromKey(id, L"DEV_");
    if (device.empty())
        return;
    if (device.size() < FieldWidth)
        throw IncorrectFormat(id);
    info.m_productId.append(L"&").append(device.substr(0, FieldWidth));

    const Text revision = FromKey(id, RevisionKey);
    if (revision.empty())
        return;
    if (revision.size() < RevisionKey.size() + RevisionDigits)
        throw IncorrectFormat(id);
    info.m_revision.assign(revision.substr(RevisionKey.size(), RevisionDigits));
}

/// Disk&Ven_Acme&Prod_X500&Rev_01.0, or the older form with fields of fixed width.
void ParseScsiDeviceId(Text id, DeviceIdInfo& info) {
    constexpr size_t VendorWidth = 8;
    constexpr size_t VendorAndProductWidth = VendorWidth + 16;

    Text fields = id;
    info.m_deviceType.assign(ExtractDeviceTypePrefix(fields));
    if (fields.find(L'&') != Text::npos) {
        info.m_productId.assign(fields);
    } else if (fields.size() <= VendorWidth) {
        info.m_productId.assign(WithoutPadding(fields));
    } else if (fields.size() >= VendorAndProductWidth) {
        info.m_productId.assign(WithoutPadding(fields.substr(0, VendorAndProductWidth)));
        info.m_revision.assign(fields.substr(VendorAndProductWidth));
    } else {
        throw IncorrectFormat(id);
    }
}

/// A portable device quotes the id of its storage: 2&37C186B&0&STORAGE#VOLUME#_??_USBSTOR#DISK&VEN_X&PROD_Y#5B6A&0#
void ParseWpdDeviceId(Text id, DeviceIdInfo& info) {
    constexpr size_t StoragePiece = 3;

    const std::vector<Text> pieces = Split(id, L'#');
    if (pieces.size() <= StoragePiece)
        throw ZorvppException(result::Unexpected) << "Unknown format: " << id;
    ParseUsbStorDeviceId(pieces[StoragePiece], info);
}

struct Bus {
    Text name;
    void (*parse)(Text id, DeviceIdInfo& info);
    size_t idPiece = 1;
};

constexpr Bus Buses[] = {
    {L"USB", ParseUsbDeviceId},         {L"1394", ParseUsbDeviceId},  {L"SBP2", ParseUsbDeviceId},
    {L"USBSTOR", ParseUsbStorDeviceId}, {L"IDE", ParseIdeDeviceId},   {L"PCMCIA", ParsePcmciaDeviceId},
    {L"PCI", ParsePciDeviceId},         {L"SCSI", ParseScsiDeviceId}, {L"WPDBUSENUMROOT", ParseWpdDeviceId, 2},
};

} // namespace

ResultCode OXA_CALL DeviceInstancePathParser::ParseDeviceInstancePath(const wchar_t* path, DeviceIdInfo& info) const {
    return Boundary([&] {
        const std::vector<Text> pieces = SplitIntoAtLeast(2, path ? path : L"", L'\\');
        const Bus* bus =
            std::ranges::find_if(Buses, [&](const Bus& row) { return boost::iequals(pieces[0], row.name); });
        if (bus == std::end(Buses)) {
            ZORV_TRACE(Detail) << "Unsupported bus";
            return result::Unspecified;
        }

        info.m_busName.assign(bus->name);
        if (pieces.size() <= bus->idPiece)
            throw ZorvppException(result::Unexpected);
        bus->parse(pieces[bus->idPiece], info);
        return result::Ok;
    });
}

} // namespace zorv
