#include "support/library_test.h"
#include "support/temp_folder.h"

#include <oxa/rtl/property_access.h>
#include <zorv/file.h>

namespace {

using namespace zorv;

/// A host's own file object, of which only the identity and the properties are asked.
struct HostFile : sim::ScopedObject<IFileIdProvider, oxa::IPropertyAccess> {
    ResultCode OXA_CALL GetFileID(FileID& id) const override {
        id = {1, {2, 3}};
        return providerCode;
    }

    ResultCode OXA_CALL GetProperty(uint32_t id, oxa::VariantValue* value) override {
        if (!properties.contains(id))
            return result::PropertyNotFound;
        value->Set(oxa::VariantTypeCode::UInt32, properties[id]);
        return result::Ok;
    }

    oxa::IIO* AsStream() { return reinterpret_cast<oxa::IIO*>(Identity()); }

    ResultCode providerCode = result::Ok;
    std::map<uint32_t, uint64_t> properties;
};

class FileIdReaderTest : public LibraryTest {
protected:
    FileIdReaderTest() {
        driver.Answer(0xaf, sim::Words({7, 8, 9, 10}));
        driver.ClearRequests();
    }

    const oxa::objptr_t<IFileIdReader> reader = host.Create<IFileIdReader>(class_id::FileIdReader);
    FileID id;
};

TEST_F(FileIdReaderTest, TheFirstRouteThatGivesAnIdentityWins) {
    HostFile file;
    file.properties = {{0x7d94f774, 0x6'0000'0005}, {0x50a5bb45, 0xf'0000'0004}, {0x30c02001, 0x44}};
    EXPECT_OK(reader->GetFileIDByIO(file.AsStream(), id));
    EXPECT_EQ(id, (FileID{1, {2, 3}}));

    file.providerCode = result::NotSupported;
    EXPECT_OK(reader->GetFileIDByIO(file.AsStream(), id));
    EXPECT_EQ(id, (FileID{4, {5, 6}}));
    EXPECT_EQ(driver.Requests(), Requests{});

    file.properties[0x7d94f774] = 0;
    EXPECT_OK(reader->GetFileIDByIO(file.AsStream(), id));
    EXPECT_EQ(driver.Requests(), Requests{Wire(0xaf, sim::Words({0x44}))});

    driver.Fail(0xaf, E_FAIL);
    EXPECT_CODE(reader->GetFileIDByIO(file.AsStream(), id), 0x8000004a);
    EXPECT_EQ(id, (FileID{7, {8, 9}}));
}

TEST_F(FileIdReaderTest, APathIsOpenedAndItsHandleSent) {
    const TempFolder folder;
    const std::wstring path = folder.Write(L"a.txt");

    EXPECT_OK(reader->GetFileIDByPath(path.c_str(), id));
    EXPECT_EQ(id, (FileID{7, {8, 9}}));

    EXPECT_CODE(reader->GetFileIDByPath((folder / L"missing").c_str(), id), 0x80000046);
    EXPECT_CODE(reader->GetFileIDByPath(folder.Path().c_str(), id), 0x80000046);
    driver.Fail(0xaf, E_ACCESSDENIED);
    EXPECT_CODE(reader->GetFileIDByPath(path.c_str(), id), 0x80000045);
}

} // namespace
