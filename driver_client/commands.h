#pragma once

#include <cstdint>

namespace qrt {

/// The command codes of the driver, by family. One whose meaning the driver keeps to itself is named by its number.
enum class Command : uint32_t {
    // Registration and connection
    Request1 = 0x1,
    ClientRegisterLegacy = 0x2,
    FileContext = 0x6,
    Request7 = 0x7,
    Requesta = 0xa,
    Request1d = 0x1d,
    ClientRegister = 0x66,
    AppClientRegister = 0x3e9,
    BreakConnection = 0x401,

    // Applications and filters
    GetOfflineEvents = 0x7f,
    Request3ea = 0x3ea,
    ApplicationUnregister = 0x3eb,
    ApplicationRegister = 0x3ec,
    FilterAdd = 0x3f3,
    FilterDelete = 0x3f4,
    Request3f5 = 0x3f5,
    FilterDescriptionSize = 0x3f6,
    FilterDescription = 0x3f7,
    Request3f8 = 0x3f8,
    Request3fa = 0x3fa,
    Request3fb = 0x3fb,
    FilterSavePermanent = 0x3fc,
    ResetVerdictCache = 0x3fd,
    Request3fe = 0x3fe,
    Request3ff = 0x3ff,
    Request400 = 0x400,
    FilterDeletePermanent = 0x402,
    Request403 = 0x403,
    Request404 = 0x404,
    Request407 = 0x407,
    Request408 = 0x408,
    Request409 = 0x409,

    // Collections
    CollectionCreate = 0x6a4,
    CollectionOpen = 0x6a5,
    Request6a6 = 0x6a6,
    Request6a7 = 0x6a7,
    CollectionRelease = 0x6a8,
    CollectionDeletePersistent = 0x6a9,
    CollectionSave = 0x6aa,
    CollectionMatch = 0x6ab,
    CollectionAdd = 0x6ac,
    CollectionRemove = 0x6ad,
    StringCollectionModify = 0x6ae,
    UlongCollectionModify = 0x6af,
    StringCollectionSet = 0x6b0,
    UlongCollectionSet = 0x6b1,
    CollectionClear = 0x6b2,
    StringCollectionGet = 0x6b3,
    UlongCollectionGet = 0x6b4,

    // Event messages and verdicts
    MessageTail = 0x411,
    PreVerdict = 0x412,
    Verdict = 0x415,

    // Logger channel
    LoggerInit = 0x78,
    LoggerDone = 0x79,
    LoggerDisable = 0x7a,
    LoggerEnable = 0x7b,
    LoggerRequest7c = 0x7c,
    LoggerRequest7d = 0x7d,
    LoggerGet = 0x7e,

    // Plain clients

    // Driver state and names

    // Processes

    // Hashes, media and service hooks
    Requestc8 = 0xc8,
    Requestc9 = 0xc9,
    Requestca = 0xca,
    Requestcb = 0xcb,
    Requestcc = 0xcc,
    Requestcd = 0xcd,
    Requestce = 0xce,
    Requestcf = 0xcf,
    Request226 = 0x226,
    Request25b = 0x25b,
    Request2bd = 0x2bd,
    Request2be = 0x2be,
    Request2bf = 0x2bf,
    Request2c0 = 0x2c0,
    Request2c1 = 0x2c1,
    Request2c2 = 0x2c2,
    InstallCustomSdtHandler = 0x2c7,
    UninstallCustomSdtHandler = 0x2c8,
    Request2c9 = 0x2c9,
    Request321 = 0x321,
    Request322 = 0x322,
    Request323 = 0x323,
    Request324 = 0x324,
    Request325 = 0x325,
    Request326 = 0x326,
    Request327 = 0x327,
    Request328 = 0x328,
    Request329 = 0x329,
    Request32a = 0x32a,
    Request32b = 0x32b,
    Request32c = 0x32c,
    Request334 = 0x334,
    Request335 = 0x335,
    Request336 = 0x336,
    CalcMediaHash = 0x578,

    // Pseudo files, file trust and file flags

    // Change tracking, access logging and whitelisting
    Request14 = 0x14,
    Request1b = 0x1b,
    Requestaa = 0xaa,
    ChangesReinitialize = 0xab,
    ChangesCommit = 0xac,
    Requestad = 0xad,
    ChangesClose = 0xae,
    GetFileId = 0xaf,
    Requestb0 = 0xb0,
    ChangesRead = 0xb1,
    ChangesQueryByHandle = 0xb2,
    ChangesQueryByName = 0xb3,
    Requestd3 = 0xd3,
    Requestd4 = 0xd4,
    Requestd5 = 0xd5,
    ChangesQueryByPseudoFile = 0xd6,
    ChangesInitialize = 0x44e,
    AccessedVolumes = 0x5aa,
    AccessedFiles = 0x5ab,
    AccessLogging = 0x5ac,
    SetWhitelistMode = 0x7d0,
    GetWhitelistMode = 0x7d1,

    // File locks, encryption and image loads
    SetEncryptionData = 0x640,
    Request641 = 0x641,
    Request642 = 0x642,
    LockFile = 0x643,
    UnlockFile = 0x644,
    SetEncryptionData2 = 0x645,
    GetEncryptionMetaInfo = 0x646,
    UpdateEncryptionMetaInfo = 0x647,
    Request648 = 0x648,
    Request649 = 0x649,
    Request672 = 0x672,
    Request673 = 0x673,
    SwitchFullDiskEncryption = 0x6b5,
    GetImageLoadMode = 0x6c2,
    SetImageLoadMode = 0x6c3,
    ReloadImageLoadDatabase = 0x6c4,

    // Secure input
};

} // namespace qrt
