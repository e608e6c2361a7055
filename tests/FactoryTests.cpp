// SPDX-License-Identifier: AGPL-3.0-or-later
// Loads the built module the way a VST3 host starts: dlopen, ModuleEntry, GetPluginFactory,
// and reads the factory's and classes' information through the SDK's own interfaces.
#include "support/BundleUnderTest.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>

namespace
{
using GetFactoryProc = Steinberg::IPluginFactory* (PLUGIN_API*) ();
using ModuleEntryProc = bool (*) (void*);
using ModuleExitProc = bool (*) ();

// The bundle keeps its binary in a folder named after the architecture it was built for.
const std::string modulePath = osmira::test::bundleUnderTest() + "/Contents/" OSMIRA_VST3_ARCHITECTURE_FOLDER "/Osmira Reverse Effect.so";

// Writes each word most significant byte first, the layout INLINE_UID gives a class ID on Linux,
// so the result can be compared byte for byte with a cid the factory reports.
std::array<unsigned char, 16> bytesOf (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    std::array<unsigned char, 16> bytes {};
    const std::uint32_t words[] = { a, b, c, d };

    // For w = 1 and i = 2 the index is 6 and the shift 8, so 0x9182FAEB puts 0xFA into byte 6.
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (w * 4 + i)] = (unsigned char) (words[w] >> (24 - 8 * i));

    return bytes;
}

// gtest builds a new fixture for each test, so each one opens and closes the module itself.
// TearDown also runs after a failed ASSERT in SetUp, which is why both pointers start as null and
// are tested there.
class FactoryTest : public ::testing::Test
{
protected:
    void* module = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;

    void SetUp() override
    {
        module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (module, nullptr) << dlerror();

        auto entry = reinterpret_cast<ModuleEntryProc> (dlsym (module, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (module, "GetPluginFactory"));
        ASSERT_NE (entry, nullptr);
        ASSERT_NE (getFactory, nullptr);
        // The entry function takes the dlopen handle and has to succeed before the factory is
        // asked for.
        ASSERT_TRUE (entry (module));

        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        // The factory's code lives in the module, so this reference has to go before ModuleExit
        // and dlclose.
        if (factory != nullptr)
            factory->release();

        if (module != nullptr)
        {
            if (auto exit = reinterpret_cast<ModuleExitProc> (dlsym (module, "ModuleExit")))
                exit();

            dlclose (module);
        }
    }
};
} // namespace

TEST_F (FactoryTest, FactoryNamesTheVendorAndOffersUnicodeClassInfo)
{
    // Zeroed, so a string the factory leaves unfilled stays empty and fails the checks below.
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Dalmor");
    EXPECT_STRNE (info.url, "");
    EXPECT_STRNE (info.email, "");
    EXPECT_EQ (info.flags, 16);
}

TEST_F (FactoryTest, ThreeClassesInOrderWithTheirIdentifiers)
{
    struct Expected
    {
        const char* category;
        std::array<unsigned char, 16> cid;
        const char* subCategories;
    };

    // The loop index picks both the entry here and the class in the factory, so the order is part
    // of the test. The identifiers differ in their second word alone.
    const Expected expected[] = {
        { "Audio Module Class", bytesOf (0xABCDEF01, 0x9182FAEB, 0x44616C6D, 0x4F736D69), "Fx" },
        { "Component Controller Class", bytesOf (0xABCDEF01, 0x1234ABCD, 0x44616C6D, 0x4F736D69), "Fx" },
        { "Plugin Compatibility Class", bytesOf (0xABCDEF01, 0xC0DEF00D, 0x44616C6D, 0x4F736D69), "" },
    };

    // Fatal on a mismatch, because the loop below asks for classes 0 to 2.
    ASSERT_EQ (factory->countClasses(), 3);

    const Steinberg::TUID factory2Iid = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful query adds a reference, given back at the end of the test apart from the
    // fixture's own.
    ASSERT_EQ (factory->queryInterface (factory2Iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i].category);
        Steinberg::PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);

        EXPECT_STREQ (info.category, expected[i].category);
        // A cid is 16 raw bytes with no terminator, so a string comparison would not do.
        EXPECT_EQ (std::memcmp (info.cid, expected[i].cid.data(), 16), 0);
        EXPECT_STREQ (info.subCategories, expected[i].subCategories);
        EXPECT_STREQ (info.name, "Osmira Reverse Effect");
        EXPECT_STREQ (info.vendor, "Dalmor");
        EXPECT_STREQ (info.version, "1.3.5");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (info.cardinality, 2147483647);
        EXPECT_EQ (info.classFlags, 0u);
    }

    factory2->release();
}
