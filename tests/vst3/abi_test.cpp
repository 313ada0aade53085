// Our declarations against the format's published byte order: an ID's four
// words become COM's GUID bytes on Windows and big-endian bytes elsewhere.
// Our plug-in and our host share the declarations, so a wrong order would
// pass every other test of ours and fail in every real host; these bytes
// are written out by hand from the rule.

#include <cstring>

#include <gtest/gtest.h>

#include "vst3abi/vst3.h"

namespace {

bool bytesAre(const quorvane::vst3::Uid& uid, const unsigned char (&expected)[16]) {
    return std::memcmp(uid.bytes, expected, 16) == 0;
}

} // namespace

TEST(Vst3Abi, InterfaceIdsInThePlatformsByteOrder) {
#if defined(_WIN32)
    const unsigned char component[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    const unsigned char factory2[16] = {0x50, 0xB6, 0x07, 0x00, 0x4B, 0xF2, 0x0B, 0x4C,
                                        0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB};
#else
    const unsigned char component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    const unsigned char factory2[16] = {0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B,
                                        0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB};
#endif
    const unsigned char unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_TRUE(bytesAre(quorvane::vst3::kIComponentIid, component));
    EXPECT_TRUE(bytesAre(quorvane::vst3::kIPluginFactory2Iid, factory2));
    EXPECT_TRUE(bytesAre(quorvane::vst3::kFUnknownIid, unknown));
}

TEST(Vst3Abi, ResultCodesOfThePlatform) {
#if defined(_WIN32)
    EXPECT_EQ(static_cast<unsigned>(quorvane::vst3::kNoInterface), 0x80004002u);
    EXPECT_EQ(static_cast<unsigned>(quorvane::vst3::kInvalidArgument), 0x80070057u);
    EXPECT_EQ(static_cast<unsigned>(quorvane::vst3::kNotInitialized), 0x8000FFFFu);
#else
    EXPECT_EQ(quorvane::vst3::kNoInterface, -1);
    EXPECT_EQ(quorvane::vst3::kInvalidArgument, 2);
    EXPECT_EQ(quorvane::vst3::kNotInitialized, 5);
#endif
    EXPECT_EQ(quorvane::vst3::kResultOk, 0);
    EXPECT_EQ(quorvane::vst3::kResultFalse, 1);
}
