#include "morvane/edid/CypressEdidTools.h"
#include "common/testing/TiedChildProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Edid = std::array<uint8_t, 256>;

// A 1920x1080 capture input: EDID 1.3 base block (range limits, product name, a dummy
// descriptor) and a CTA-861 extension (video, audio, speaker, HDMI and video-capability blocks, a
// 1280x720 DTD, then the serial-number descriptor at byte 170 holding a placeholder).
constexpr Edid kEdid = {
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x36, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x1C, 0x01, 0x03, 0x80, 0x35, 0x1E, 0x78, 0x0E, 0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26,
    0x0F, 0x50, 0x54, 0x21, 0x08, 0x00, 0xD1, 0xC0, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C,
    0x45, 0x00, 0x12, 0x2C, 0x21, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1F,
    0x50, 0x0F, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x4D,
    0x52, 0x56, 0x20, 0x43, 0x61, 0x70, 0x74, 0x75, 0x72, 0x65, 0x0A, 0x20, 0x00, 0x00, 0x00, 0x10,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xA5,
    0x02, 0x03, 0x18, 0xC1, 0x42, 0x10, 0x04, 0x23, 0x09, 0x07, 0x07, 0x83, 0x01, 0x00, 0x00, 0x65,
    0x03, 0x0C, 0x00, 0x10, 0x00, 0xE2, 0x00, 0x40, 0x01, 0x1D, 0x00, 0x72, 0x51, 0xD0, 0x1E, 0x20,
    0x6E, 0x28, 0x55, 0x00, 0x12, 0x2C, 0x21, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x30,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x31, 0x32, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x72,
};
constexpr int kSerialDescriptor = 170;
// The text starts after the five tag bytes 00 00 00 FF 00, so the 13-byte field covers bytes 175
// to 187 and ends with the 18-byte descriptor.
constexpr int kSerialField = kSerialDescriptor + 5;
// The tools return this text both when an EDID has no usable serial descriptor and when a serial
// cannot be decoded to a time.
const char* const kNoSeries = "No Series Number";

// Returns the sum modulo 256, so a block with a correct checksum byte gives 0.
unsigned sumOf(const uint8_t* bytes, size_t length)
{
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += bytes[i];
    return sum & 0xFF;
}

// Sets byte 127 and byte 255 so that each block sums to 0.
void fixChecksums(Edid& edid)
{
    // The sum includes the old checksum byte, so subtracting it from that byte brings the block to
    // 0 modulo 256. If the block sums to 3 and byte 127 holds 0xA5, the byte becomes 0xA2. The
    // cast drops the borrow when the difference is negative.
    edid[127] = static_cast<uint8_t>(edid[127] - sumOf(edid.data(), 128));
    edid[255] = static_cast<uint8_t>(edid[255] - sumOf(edid.data() + 128, 128));
}

// Places a serial-number descriptor with `text` (NUL-padded to 13) at `at`.
void putSerialDescriptor(Edid& edid, int at, const std::string& text)
{
    // The caller must keep `at` + 18 within the 256 bytes, as nothing is checked here. Checksums
    // are left stale until fixChecksums runs.
    const uint8_t tag[5] = {0x00, 0x00, 0x00, 0xFF, 0x00};
    std::memcpy(edid.data() + at, tag, 5);
    std::memset(edid.data() + at + 5, 0, 13);
    // Text longer than 13 characters is cut; shorter text keeps the zeros just written behind it.
    std::memcpy(edid.data() + at + 5, text.data(), std::min<size_t>(text.size(), 13));
}

// Clears the whole descriptor, tag included, and repairs the checksums. A refusal or a failed
// lookup on this EDID therefore comes from the absent descriptor and not from a bad sum.
Edid edidWithoutSerial()
{
    Edid edid = kEdid;
    std::memset(edid.data() + kSerialDescriptor, 0, 18);
    fixChecksums(edid);
    return edid;
}

// Gives a valid EDID whose serial field holds `text`. A text with its own padding, such as ten
// digits followed by a newline and two spaces, fills the 13 bytes exactly and gets no NULs.
Edid edidWithField(const std::string& text)
{
    Edid edid = kEdid;
    putSerialDescriptor(edid, kSerialDescriptor, text);
    fixChecksums(edid);
    return edid;
}

// Takes the raw 13 bytes, padding included, instead of stopping at a NUL, so that a change in the
// padding is noticed too.
std::string field(const Edid& edid)
{
    return std::string(reinterpret_cast<const char*>(edid.data() + kSerialField), 13);
}

// Exactly `bytes` on the heap, so that a read past the end is caught by the address sanitizer.
std::vector<uint8_t> exact(const uint8_t* bytes, size_t length)
{
    return std::vector<uint8_t>(bytes, bytes + length);
}

TEST(CypressEdidToolsTest, FixtureIsAValidEdid)
{
    // Each block is summed by itself because getEdidCheckSum looks at the sum of all the bytes, in
    // which errors in two blocks can cancel out.
    EXPECT_EQ(sumOf(kEdid.data(), 128), 0u);
    EXPECT_EQ(sumOf(kEdid.data() + 128, 128), 0u);
    EXPECT_EQ(CypressEdidTools::getEdidCheckSum(kEdid.data(), 256), 0);
}

TEST(CypressEdidToolsTest, CheckSum)
{
    Edid badExtension = kEdid;
    badExtension[200] += 1; // the base block stays correct
    Edid noHeader = kEdid;
    // Breaks the last header byte. The bytes now sum to 1, yet 255 is expected, so the header
    // check has to come before the sum.
    noHeader[7] = 0x01;
    Edid badBase = kEdid;
    badBase[20] += 1;
    // Byte 200 is 0 in the fixture and wraps to 255, which offsets the 1 added to byte 20.
    badBase[200] -= 1; // the sums of the blocks cancel out: only the whole sum is tested
    // The function returns the byte sum modulo 256, or 255 for null, for fewer than 8 bytes or for
    // a wrong header. A sum of 0 means correct. The 8 header bytes alone give 6 * 255 = 1530,
    // which is 250 modulo 256.
    struct Case {
        const char* name;
        const uint8_t* bytes;
        int length;
        int expected;
    } cases[] = {
        {"valid", kEdid.data(), 256, 0},
        {"base block alone", kEdid.data(), 128, 0},
        {"wrong extension checksum", badExtension.data(), 256, 1},
        {"header broken", noHeader.data(), 256, 255},
        {"block sums cancel", badBase.data(), 256, 0},
        {"header only", kEdid.data(), 8, (6 * 0xFF) & 0xFF},
        {"shorter than the header", kEdid.data(), 7, 255},
        {"length 0", kEdid.data(), 0, 255},
        {"negative length", kEdid.data(), -1, 255},
        {"null", nullptr, 256, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is raised to 0 for the copy because -1 converted to size_t would ask for a
        // huge range. The call below still receives the original length.
        std::vector<uint8_t> copy = c.bytes ? exact(c.bytes, std::max(c.length, 0)) : std::vector<uint8_t>();
        EXPECT_EQ(CypressEdidTools::getEdidCheckSum(c.bytes ? copy.data() : nullptr, c.length), c.expected);
    }
}

TEST(CypressEdidToolsTest, SerialFromEdid)
{
    // The search covers the extension block, starting at byte 128. A descriptor must fit whole:
    // one at 238 ends at 238 + 18 = 256 and is found, one at 239 would need a byte 256 and is not.
    // An empty field gives an empty string, which differs from having no descriptor.
    struct Case {
        const char* name;
        int at;             // descriptor start, -1 for none
        std::string text;
        std::string expected;
    } cases[] = {
        {"placeholder", kSerialDescriptor, "0123456789012", "0123456789012"},
        {"short text ends at its NUL", kSerialDescriptor, "0012345678", "0012345678"},
        {"empty text", kSerialDescriptor, "", ""},
        {"first byte of the extension", 128, "00AB12CD34000", "00AB12CD34000"},
        {"last whole descriptor", 238, "00AB12CD34000", "00AB12CD34000"},
        {"descriptor would run past the end", 239, "00AB12CD3400", kNoSeries},
        {"tag at byte 250", 250, "", kNoSeries},
        {"in the base block", 108, "00AB12CD34000", kNoSeries},
        {"none", -1, "", kNoSeries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts without the fixture's own descriptor at 170, which would otherwise answer for the
        // cases where nothing should be found.
        Edid edid = edidWithoutSerial();
        if (c.at >= 0) {
            // A descriptor near the end is cut at byte 255.
            uint8_t descriptor[18] = {0x00, 0x00, 0x00, 0xFF, 0x00};
            // The rest of the 18 bytes is already zero, so short text is NUL-terminated.
            std::memcpy(descriptor + 5, c.text.data(), std::min<size_t>(c.text.size(), 13));
            // Copies what fits: 17 bytes for a start at 239 and 6 for a start at 250, which is the
            // five tag bytes and one zero. The checksums are not redone, so the lookup works on
            // the bytes as they stand.
            std::memcpy(edid.data() + c.at, descriptor, std::min(18, 256 - c.at));
        }
        std::vector<uint8_t> bytes = exact(edid.data(), 256);
        EXPECT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(bytes.data()), c.expected);
    }
}

TEST(CypressEdidToolsTest, SerialFromEdidTakesTheFirstDescriptor)
{
    Edid edid = edidWithField("00000000AA000");
    // The second descriptor at 200 is complete as well, so position alone decides which of the two
    // is reported.
    putSerialDescriptor(edid, 200, "00000000BB000");
    EXPECT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(edid.data()), "00000000AA000");
}

TEST(CypressEdidToolsTest, UpdateSerial)
{
    // Type 3 overwrites whatever the field holds. Type 2 writes only over a placeholder that
    // matches the length of the new serial: 13 characters over 0123456789012 or 1234567890123, 10
    // characters over 1234567890 with its newline and spaces. A 10-character serial replaces just
    // the first ten bytes, so 0012345678 over 0123456789012 leaves 0012345678012. Characters past
    // 13 are dropped.
    struct Case {
        const char* name;
        std::string before;
        std::string serial;
        int type;
        // Expected texts with NULs are built with an explicit length of 13, since a plain literal
        // would end at the first NUL.
        std::string after; // 13 bytes of the field
    } cases[] = {
        {"type 3 long", "0123456789012", "00AB12CD34000", 3, "00AB12CD34000"},
        {"type 3 over any serial", "00CD34AB12000", "00AB12CD34000", 3, "00AB12CD34000"},
        {"type 3 short keeps the rest", "0123456789012", "0012345678", 3, std::string("0012345678012")},
        {"type 3 longer than the field", "0123456789012", "00AB12CD34000FF", 3, "00AB12CD34000"},
        {"type 2 long over 0123456789012", "0123456789012", "00AB12CD34000", 2, "00AB12CD34000"},
        {"type 2 long over 1234567890123", "1234567890123", "00AB12CD34000", 2, "00AB12CD34000"},
        {"type 2 long over a real serial", "00CD34AB12000", "00AB12CD34000", 2, "00CD34AB12000"},
        {"type 2 long over a shorter text", "123456789012", "00AB12CD34000", 2, std::string("123456789012\0", 13)},
        {"type 2 short over 1234567890", "1234567890\n  ", "0012345678", 2, "0012345678\n  "},
        {"type 2 short over a shorter text", "123456789", "0012345678", 2, std::string("123456789\0\0\0\0", 13)},
        {"type 2 short over a long placeholder", "0123456789012", "0012345678", 2, "0123456789012"},
        {"type 2 other length", "0123456789012", "00AB12CD340", 2, "0123456789012"},
        {"type 0", "0123456789012", "00AB12CD34000", 0, "0123456789012"},
        {"type 4", "0123456789012", "00AB12CD34000", 4, "0123456789012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edid edid = edidWithField(c.before);
        std::vector<uint8_t> bytes = exact(edid.data(), 256);
        // True is expected even where the field keeps its text, as with types 0 and 4. The result
        // says that the EDID was accepted, not that the serial was written.
        ASSERT_TRUE(CypressEdidTools::updateEdidSeriesNo(bytes.data(), 256, c.serial,
                                                         static_cast<UpdateSeriesNumType>(c.type)));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + kSerialField), 13), c.after);
        EXPECT_EQ(CypressEdidTools::getEdidCheckSum(bytes.data(), 256), 0);
        // Nothing outside the field and byte 255 changes.
        for (int i = 0; i < 255; ++i) {
            // The loop stops before byte 255, the checksum of the extension, which has to follow
            // the new text. Byte 127 is compared, because the base block must stay as it was.
            if (i < kSerialField || i >= kSerialField + 13) {
                ASSERT_EQ(bytes[i], edid[i]) << "byte " << i;
            }
        }
    }
}

TEST(CypressEdidToolsTest, UpdateSerialRepairsByte255WhenNothingIsWritten)
{
    // Byte 255 is repaired from the whole sum even when the field keeps its text.
    Edid edid = edidWithField("00CD34AB12000");
    EXPECT_TRUE(CypressEdidTools::updateEdidSeriesNo(edid.data(), 256, "00AB12CD34000",
                                                     UPDATE_SERIES_NUM_IF_PLACEHOLDER));
    EXPECT_EQ(field(edid), "00CD34AB12000");
    EXPECT_EQ(CypressEdidTools::getEdidCheckSum(edid.data(), 256), 0);
}

TEST(CypressEdidToolsTest, UpdateSerialRefusesAndLeavesTheEdid)
{
    Edid noHeader = kEdid;
    noHeader[0] = 0x01;
    // Takes back the 1 that byte 0 gained, so the bytes still sum to 0 and the missing header is
    // the sole reason to refuse.
    noHeader[255] -= 0x01;
    Edid badSum = kEdid;
    badSum[200] += 1;
    // Each case breaks one condition and is tried with the type that overwrites any serial, so the
    // refusal cannot come from the placeholder rule. The 128-byte case has a correct header and
    // sum and is refused for its length.
    struct Case {
        const char* name;
        Edid edid;
        int length;
    } cases[] = {
        {"header missing", noHeader, 256},
        {"bytes do not sum to 0", badSum, 256},
        {"no serial-number descriptor", edidWithoutSerial(), 256},
        {"serial descriptor only in the base block",
         [] {
             // Rebuilds the checksums after moving the descriptor to byte 108, which leaves its
             // position in the base block as the ground for refusal.
             Edid e = edidWithoutSerial();
             putSerialDescriptor(e, 108, "0123456789012");
             fixChecksums(e);
             return e;
         }(),
         256},
        {"length shorter than an EDID", kEdid, 128},
        {"length 0", kEdid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = exact(c.edid.data(), std::max(c.length, 0));
        EXPECT_FALSE(CypressEdidTools::updateEdidSeriesNo(bytes.data(), c.length, "00AB12CD34000",
                                                          UPDATE_SERIES_NUM_ALWAYS));
        // Compares as many bytes as were handed over. A refused call must not have touched the
        // serial or the checksum on its way to returning false.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c.edid.begin()));
    }
    EXPECT_FALSE(CypressEdidTools::updateEdidSeriesNo(nullptr, 256, "00AB12CD34000", UPDATE_SERIES_NUM_ALWAYS));
}

// A firmware image of filler bytes that hold no EDID header and no string descriptor.
std::vector<uint8_t> filler(size_t size)
{
    std::vector<uint8_t> image(size);
    uint32_t seed = 7;
    for (uint8_t& byte : image) {
        // The fixed seed makes the image the same on each run, and the unsigned multiplication
        // wraps by definition.
        seed = seed * 1103515245u + 12345u;
        // Yields 0x20 to 0x7E, since the remainder runs from 0 to 94. The bytes 0x00, 0xFF and
        // 0x03 cannot occur, and without them neither an EDID header nor a string descriptor can
        // form by chance.
        byte = static_cast<uint8_t>(0x20 + (seed >> 16) % 0x5F);
    }
    return image;
}

// Does no range check: `at` + `length` must not exceed the image size.
void place(std::vector<uint8_t>& image, size_t at, const uint8_t* bytes, size_t length)
{
    std::memcpy(image.data() + at, bytes, length);
}

TEST(CypressEdidToolsTest, EdidFromImage)
{
    // The scan accepts starts from 1 to size - 257, so 258 bytes is the smallest image in which an
    // EDID can be found, at byte 1. A header with a bad sum is passed over and the search goes on,
    // but an EDID at byte 0 ends it with false even if a second one follows at 1000.
    struct Case {
        const char* name;
        size_t imageSize;
        std::vector<size_t> validAt;
        std::vector<size_t> brokenAt; // header with a bad sum
        bool found;
        size_t expectedAt;
    } cases[] = {
        {"in the middle", 4096, {1000}, {}, true, 1000},
        {"after a broken one", 4096, {1000}, {300}, true, 1000},
        {"first of two", 4096, {700, 2000}, {}, true, 700},
        {"at byte 1 of 257+1", 258, {1}, {}, true, 1},
        {"last start the scan sees", 4096, {4096 - 257}, {}, true, 4096 - 257},
        {"only at byte 0", 4096, {0}, {}, false, 0},
        {"first at byte 0", 4096, {0, 1000}, {}, false, 0},
        {"only broken", 4096, {}, {1000}, false, 0},
        {"none", 4096, {}, {}, false, 0},
        {"256 bytes", 256, {0}, {}, false, 0},
    };
    Edid broken = kEdid;
    broken[200] += 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = filler(c.imageSize);
        for (size_t at : c.brokenAt)
            place(image, at, broken.data(), 256);
        for (size_t at : c.validAt)
            place(image, at, kEdid.data(), 256);
        Edid out{};
        bool found = CypressEdidTools::getEdidDataFromSpiRom(image.data(), int(image.size()), out.data());
        EXPECT_EQ(found, c.found);
        // When nothing is found, the output must still hold the zeros it was given.
        EXPECT_EQ(out, c.found ? kEdid : Edid{});
    }
}

TEST(CypressEdidToolsTest, ReplaceEdidInImage)
{
    // Differs from kEdid in the serial field and byte 255, so a replaced EDID can be told from the
    // one placed in the image.
    const Edid newEdid = edidWithField("00AB12CD34000");
    const uint8_t tag[5] = {'E', 'D', 'I', 'D', 0x01};
    // The plain layout looks for the EDID itself and misses one at byte 0. The tagged layout looks
    // for the tag and writes 5 bytes after it, so a tag at byte 0 works and puts the EDID at 5. It
    // also reaches the end of the image: a tag at 4096 - 261 = 3835 has its EDID at 3840, and 3840
    // + 256 is 4096. An EDID without a tag is ignored in this layout.
    struct Case {
        const char* name;
        EdidImageLayout layout;
        size_t imageSize;
        std::vector<size_t> plainAt;
        std::vector<size_t> taggedAt; // tag position; the EDID follows 5 bytes later
        bool replaced;
        size_t expectedAt;
    } cases[] = {
        {"plain", EdidImageLayout::Plain, 4096, {1000}, {}, true, 1000},
        {"plain takes the first", EdidImageLayout::Plain, 4096, {800, 2000}, {}, true, 800},
        {"plain at byte 0", EdidImageLayout::Plain, 4096, {0}, {}, false, 0},
        {"plain without EDID", EdidImageLayout::Plain, 4096, {}, {}, false, 0},
        {"tagged", EdidImageLayout::Tagged, 4096, {}, {1500}, true, 1505},
        {"tagged skips an untagged one", EdidImageLayout::Tagged, 4096, {500}, {1500}, true, 1505},
        {"tagged at the end of the image", EdidImageLayout::Tagged, 4096, {}, {4096 - 261}, true, 4096 - 256},
        {"tagged at byte 0", EdidImageLayout::Tagged, 4096, {}, {0}, true, 5},
        {"tag without EDID", EdidImageLayout::Tagged, 4096, {1000}, {}, false, 0},
        {"256 bytes", EdidImageLayout::Plain, 256, {}, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = filler(c.imageSize);
        for (size_t at : c.plainAt)
            place(image, at, kEdid.data(), 256);
        for (size_t at : c.taggedAt) {
            place(image, at, tag, 5);
            place(image, at + 5, kEdid.data(), 256);
        }
        const std::vector<uint8_t> before = image;
        bool replaced =
            CypressEdidTools::updateEdidDataInSpiRom(image.data(), int(image.size()), newEdid.data(), c.layout);
        EXPECT_EQ(replaced, c.replaced);
        // The expected image is the old one with the new EDID laid over the right place. Comparing
        // it whole catches a write at a wrong offset and a change to a second EDID.
        std::vector<uint8_t> expected = before;
        if (c.replaced)
            place(expected, c.expectedAt, newEdid.data(), 256);
        EXPECT_TRUE(image == expected);
    }
}

TEST(CypressEdidToolsTest, ReplaceEdidInImageRefusesAnInvalidEdid)
{
    // A command record without an EDID holds zeros: the image keeps its own.
    std::vector<uint8_t> image = filler(4096);
    place(image, 1000, kEdid.data(), 256);
    const std::vector<uint8_t> before = image;
    // Zeros sum to 0, so it is the header check that must refuse them. The other EDID has its
    // header and fails on the sum.
    Edid zeros{};
    Edid badSum = kEdid;
    badSum[255] += 1;
    for (const Edid* edid : {&zeros, &badSum}) {
        for (EdidImageLayout layout : {EdidImageLayout::Plain, EdidImageLayout::Tagged}) {
            EXPECT_FALSE(CypressEdidTools::updateEdidDataInSpiRom(image.data(), int(image.size()), edid->data(),
                                                                  layout));
            EXPECT_TRUE(image == before);
        }
    }
}

TEST(CypressEdidToolsTest, TaggedEdidCutByTheEndOfTheImageIsNotRead)
{
    // The tag and the first bytes of an EDID in the last 260 bytes: the scan must not look past
    // the image, and finds nothing.
    std::vector<uint8_t> image = filler(2000);
    const uint8_t tag[5] = {'E', 'D', 'I', 'D', 0x00};
    place(image, 2000 - 260, tag, 5);
    // The EDID starts at 1745, right behind the five tag bytes at 1740, and has room for 255 of
    // its 256 bytes. Reading a whole one would go one byte past the image.
    place(image, 2000 - 255, kEdid.data(), 255);
    const Edid newEdid = edidWithField("00AB12CD34000");
    EXPECT_FALSE(CypressEdidTools::updateEdidDataInSpiRom(image.data(), int(image.size()), newEdid.data(),
                                                          EdidImageLayout::Tagged));
}

std::vector<uint8_t> usbSerialDescriptor(const std::string& text)
{
    // A USB string descriptor starts with its length and the type 3. 0x1C is 28, which is 2 + 13 *
    // 2, so `text` must have 13 characters for the length to be true.
    std::vector<uint8_t> d = {0x1C, 0x03};
    for (char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        // The characters are UTF-16 with the low byte first, so the high byte of an ASCII
        // character is 0 and comes second.
        d.push_back(0);
    }
    return d;
}

TEST(CypressEdidToolsTest, SerialStringInImage)
{
    // Builds the bytes expected after programming, independently of the tool: 13 units, filled
    // with zeros after a short text and cut after the 13th character.
    auto programmed = [](const std::wstring& text) {
        std::vector<uint8_t> d = {0x1C, 0x03};
        for (size_t i = 0; i < 13; ++i) {
            uint32_t c = i < text.size() ? uint32_t(text[i]) : 0;
            d.push_back(static_cast<uint8_t>(c & 0xFF));
            // The high byte follows the low one, so U+20AC becomes AC 20. Characters above U+FFFF
            // do not fit here; the case that has one expects a refusal and does not reach this
            // lambda.
            d.push_back(static_cast<uint8_t>(c >> 8));
        }
        return d;
    };
    // Two placeholders, 0123456789012 and 0123456789000, may be overwritten; a descriptor with
    // another serial counts as programmed and stays. The scan has the same limits as the one for
    // an EDID, starting at 1 and ending at size - 257. A character that needs more than one UTF-16
    // unit makes the call fail with the image unchanged.
    struct Case {
        const char* name;
        size_t imageSize;
        size_t at;
        std::string placeholder;
        std::wstring serial;
        bool programmed;
    } cases[] = {
        {"first placeholder", 4096, 2000, "0123456789012", L"00AB12CD34000", true},
        {"second placeholder", 4096, 2000, "0123456789000", L"00AB12CD34000", true},
        {"short serial is NUL-padded", 4096, 2000, "0123456789012", L"ABC", true},
        {"long serial is cut", 4096, 2000, "0123456789012", L"00AB12CD34000XYZ", true},
        {"non-ASCII in UTF-16", 4096, 2000, "0123456789012", L"\u00C4\u20AC", true},
        {"last start the scan sees", 4096, 4096 - 257, "0123456789012", L"00AB12CD34000", true},
        {"already programmed", 4096, 2000, "00CD34AB12000", L"00AB12CD34000", false},
        {"at byte 0", 4096, 0, "0123456789012", L"00AB12CD34000", false},
        {"outside UTF-16 units", 4096, 2000, "0123456789012", L"00AB\U0001F600", false},
        {"image of 256 bytes", 256, 100, "0123456789012", L"00AB12CD34000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = filler(c.imageSize);
        std::vector<uint8_t> descriptor = usbSerialDescriptor(c.placeholder);
        place(image, c.at, descriptor.data(), descriptor.size());
        const std::vector<uint8_t> before = image;
        EXPECT_EQ(CypressEdidTools::updateSeriesNumberInSpiRom(image.data(), int(image.size()), c.serial),
                  c.programmed);
        std::vector<uint8_t> expected = before;
        if (c.programmed) {
            std::vector<uint8_t> after = programmed(c.serial);
            place(expected, c.at, after.data(), after.size());
        }
        EXPECT_TRUE(image == expected);
    }
}

TEST(CypressEdidToolsTest, OnlyTheFirstPlaceholderIsProgrammed)
{
    std::vector<uint8_t> image = filler(4096);
    std::vector<uint8_t> descriptor = usbSerialDescriptor("0123456789000");
    place(image, 1000, descriptor.data(), descriptor.size());
    place(image, 3000, descriptor.data(), descriptor.size());
    ASSERT_TRUE(CypressEdidTools::updateSeriesNumberInSpiRom(image.data(), int(image.size()), L"00AB12CD34000"));
    // The first descriptor must have changed and the second must be byte for byte the same, though
    // both held a valid placeholder.
    EXPECT_NE(std::memcmp(image.data() + 1000, descriptor.data(), descriptor.size()), 0);
    EXPECT_EQ(std::memcmp(image.data() + 3000, descriptor.data(), descriptor.size()), 0);
}

// Sets TZ for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The pointer refers to the environment itself, and setenv may invalidate it, so the old
        // value is copied before TZ is changed.
        const char* old = std::getenv("TZ");
        // Kept apart from the text because an unset TZ and an empty one mean different things, and
        // the destructor has to restore the right one.
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library read the new TZ now rather than at some later time call.
        tzset();
    }
    // Restores TZ at the end of the scope, also when an ASSERT leaves the test early. Otherwise
    // later tests would run in the wrong zone.
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// The C library does not report an unknown zone name and falls back to UTC, which would surface as
// a puzzling wrong serial. The tests check for the file first.
bool haveZone(const char* zone)
{
    return access((std::string("/usr/share/zoneinfo/") + zone).c_str(), R_OK) == 0;
}

// The UTC moment y-m-d h:mi:s (+ milliseconds).
std::chrono::system_clock::time_point utc(int y, int m, int d, int h, int mi, int s, int ms = 0)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC whatever TZ says, whereas mktime would shift the moment with
    // the zone under test.
    return std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::milliseconds(ms);
}

TEST(CypressEdidToolsTest, MakeSerialFromTheLocalWallClock)
{
    // A long serial is one hex digit each for `first` and `second`, eight for the seconds since
    // 2018-01-01 on the local wall clock and three for `suffix`. A short one counts from 2008 and
    // has no suffix: 2018-01-01 00:00:10 is 315619210 seconds, or 12CFF78A. Milliseconds are
    // dropped, and one second before the start gives FFFFFFFF. Across the Berlin change, one real
    // second moves the count by 3601, from 6D889F to 6D96B0.
    struct Case {
        const char* zone;
        std::chrono::system_clock::time_point now;
        int form, first, second, suffix;
        std::string serial;
    } cases[] = {
        {"UTC", utc(2018, 1, 1, 0, 0, 10), 13, 0, 0, 0, "000000000A000"},
        {"UTC", utc(2018, 1, 1, 0, 0, 10, 999), 13, 0, 0, 0, "000000000A000"},
        {"UTC", utc(2008, 1, 1, 0, 0, 16), 10, 0, 0, 0, "0000000010"},
        {"UTC", utc(2018, 1, 1, 0, 0, 10), 12, 0, 0, 0, "000000000A000"}, // any form but 10 is long
        {"UTC", utc(2018, 1, 1, 0, 0, 10), 13, 1, 15, 0xABC, "1F0000000AABC"},
        {"UTC", utc(2018, 1, 1, 0, 0, 10), 10, 2, 3, 0xABC, "2312CFF78A"},
        {"UTC", utc(2017, 12, 31, 23, 59, 59), 13, 0, 0, 0, "00FFFFFFFF000"},
        // Winter: UTC+1 in Berlin, UTC-5 in New York.
        {"Europe/Berlin", utc(2017, 12, 31, 23, 0, 10), 13, 0, 0, 0, "000000000A000"},
        {"America/New_York", utc(2018, 1, 1, 5, 0, 10), 13, 0, 0, 0, "000000000A000"},
        // Summer time: the wall clock reads 12:00 on 2018-07-01 in both.
        {"Europe/Berlin", utc(2018, 7, 1, 10, 0, 0), 13, 0, 0, 0, "0000EF4840000"},
        {"America/New_York", utc(2018, 7, 1, 16, 0, 0), 13, 0, 0, 0, "0000EF4840000"},
        // Berlin springs from 01:59:59 to 03:00:00 on 2018-03-25.
        {"Europe/Berlin", utc(2018, 3, 25, 0, 59, 59), 13, 0, 0, 0, "00006D889F000"},
        {"Europe/Berlin", utc(2018, 3, 25, 1, 0, 0), 13, 0, 0, 0, "00006D96B0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.serial);
        if (!haveZone(c.zone) && std::string(c.zone) != "UTC") {
            // Missing zone data counts as a failure, but the loop goes on so that the other cases
            // are still checked.
            ADD_FAILURE() << "time zone data missing for " << c.zone << " (package tzdata)";
            continue;
        }
        // Has to live until the call below is done, as the conversion to local time depends on TZ.
        // It is undone before the next case.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(CypressEdidTools::getSeriesNo(c.form, c.first, c.second, c.suffix, c.now), c.serial);
    }
}

TEST(CypressEdidToolsTest, MakeSerialFromTheSystemClock)
{
    // The call without a time has to land between two calls that are given the current time, which
    // shows that it uses the system clock.
    auto before = CypressEdidTools::getSeriesNo(13, 0, 0, 0, std::chrono::system_clock::now());
    auto serial = CypressEdidTools::getSeriesNo(13, 0, 0, 0);
    auto after = CypressEdidTools::getSeriesNo(13, 0, 0, 0, std::chrono::system_clock::now());
    ASSERT_EQ(serial.size(), 13u);
    // Digits sort before capital letters in ASCII, so comparing the hex text agrees with comparing
    // the numbers.
    EXPECT_LE(before, serial); // same width, so text order is time order
    EXPECT_LE(serial, after);
    EXPECT_EQ(CypressEdidTools::getSeriesNo(10, 0, 0, 0).size(), 10u);
}

TEST(CypressEdidToolsTest, DecodeSerial)
{
    // Ten characters count from 2008 and other accepted lengths from 2018; the first two digits
    // and those after the tenth do not affect the time. The eight digits are a signed 32-bit
    // number: 80000000 lies before 2008 and gives 1939, shown as 39. The year has two digits at
    // most and no leading zero. A space, a 0x prefix or a newline is refused wherever it stands,
    // even outside the time digits, and so is 0000000001.
    struct Case {
        std::string serial;
        std::string text;
    } cases[] = {
        {"000000000A000", "Series NO. : 000000000A000 (18/01/01:00/00/10)"},
        {"000000000a000", "Series NO. : 000000000a000 (18/01/01:00/00/10)"},
        {"0000000010", "Series NO. : 0000000010 (8/01/01:00/00/16)"},
        {"0000EF4840000", "Series NO. : 0000EF4840000 (18/07/01:12/00/00)"},
        {"1F0000000AABC", "Series NO. : 1F0000000AABC (18/01/01:00/00/10)"},
        {"000000000A00", "Series NO. : 000000000A00 (18/01/01:00/00/10)"}, // not 10 long: from 2018
        {"00FFFFFFFF000", "Series NO. : 00FFFFFFFF000 (17/12/31:23/59/59)"},
        {"00FFFFFFFF", "Series NO. : 00FFFFFFFF (7/12/31:23/59/59)"},
        {"0080000000", "Series NO. : 0080000000 (39/12/13:20/45/52)"},
        {"007FFFFFFF000", "Series NO. : 007FFFFFFF000 (86/01/19:03/14/07)"},
        {"0000000001", kNoSeries},
        {"", kNoSeries},
        {"000000001", kNoSeries},
        {"12", kNoSeries},
        {"00000000G0000", kNoSeries},
        {"0000000010\n  ", kNoSeries},
        {" 000000010", kNoSeries},
        {"0x00000010", kNoSeries},
        {"No Series Number", kNoSeries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(CypressEdidTools::seriesNoStringToTimeString(c.serial), c.text);
    }
}

TEST(CypressEdidToolsTest, DecodeIgnoresTheTimeZoneAndRoundTripsTheWallClock)
{
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        if (std::string(zone) != "UTC" && !haveZone(zone)) {
            ADD_FAILURE() << "time zone data missing for " << zone << " (package tzdata)";
            continue;
        }
        ScopedTimeZone scoped(zone);
        // The serial already holds wall-clock seconds, so decoding must not apply the zone a
        // second time. The text is the same in the three zones.
        EXPECT_EQ(CypressEdidTools::seriesNoStringToTimeString("0000EF4840000"),
                  "Series NO. : 0000EF4840000 (18/07/01:12/00/00)");
        // 2018-07-01 12:34:56 on the local wall clock, summer time in both zones.
        int offsetHours = std::string(zone) == "Europe/Berlin" ? 2 : std::string(zone) == "UTC" ? 0 : -4;
        // Undoes the offset to get the UTC moment: 12:34:56 on the wall is 10:34:56 UTC in Berlin
        // and 16:34:56 in New York.
        auto now = utc(2018, 7, 1, 12 - offsetHours, 34, 56);
        for (int form : {10, 13}) {
            // The two forms count from different years, so they give different serials that must
            // decode to the same time.
            std::string serial = CypressEdidTools::getSeriesNo(form, 0, 0, 0, now);
            std::string text = CypressEdidTools::seriesNoStringToTimeString(serial);
            EXPECT_EQ(text, "Series NO. : " + serial + " (18/07/01:12/34/56)");
        }
    }
}

// edid-decode (Debian's) checks what the tools write.
class EdidDecodeTest : public ::testing::Test {
protected:
    static constexpr const char* kTool = "/usr/bin/edid-decode";

    // A skip in SetUp also keeps the test body from running, so a machine without the tool reports
    // these tests as skipped and not as failed.
    void SetUp() override
    {
        if (access(kTool, X_OK) != 0)
            GTEST_SKIP() << kTool << " is not installed";
    }

    // The output of `edid-decode -c` for the 256 bytes.
    std::string decode(const Edid& edid)
    {
        char path[] = "/tmp/edid-test-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        if (fd < 0)
            return {};
        EXPECT_EQ(write(fd, edid.data(), edid.size()), ssize_t(edid.size()));
        close(fd);
        const std::string output = runTiedProgram(kTool, {"-c", path}).output;
        unlink(path);
        return output;
    }

    static bool hasChecksumFailure(const std::string& output)
    {
        // Looks for either of two phrases that the tool may print for a wrong checksum.
        return output.find("Invalid checksum") != std::string::npos ||
               output.find("should be 0x") != std::string::npos;
    }
};

TEST_F(EdidDecodeTest, FixtureHasNoChecksumFailure)
{
    std::string output = decode(kEdid);
    EXPECT_FALSE(hasChecksumFailure(output)) << output;
    EXPECT_NE(output.find("Display Product Serial Number: '0123456789012'"), std::string::npos) << output;
}

TEST_F(EdidDecodeTest, SeesABrokenChecksum)
{
    // Proves that hasChecksumFailure recognises what the tool really prints. Without it, the tests
    // that expect no failure would also pass if neither phrase ever appeared.
    Edid broken = kEdid;
    broken[200] += 1;
    EXPECT_TRUE(hasChecksumFailure(decode(broken)));
}

TEST_F(EdidDecodeTest, SerialWrittenByTheTools)
{
    ScopedTimeZone zone("UTC");
    struct Case {
        int form;
        UpdateSeriesNumType type;
    } cases[] = {{13, UPDATE_SERIES_NUM_ALWAYS}, {13, UPDATE_SERIES_NUM_IF_PLACEHOLDER}, {10, UPDATE_SERIES_NUM_ALWAYS}};
    for (const Case& c : cases) {
        std::string serial = CypressEdidTools::getSeriesNo(c.form, 0, 0, 0, utc(2024, 5, 17, 8, 30, 0));
        SCOPED_TRACE(serial);
        Edid edid = kEdid;
        // The fixture holds the placeholder 0123456789012, so the type that writes only over
        // placeholders takes effect here as well.
        ASSERT_TRUE(CypressEdidTools::updateEdidSeriesNo(edid.data(), 256, serial, c.type));
        std::string output = decode(edid);
        EXPECT_FALSE(hasChecksumFailure(output)) << output;
        // A short serial keeps the placeholder's last three characters.
        std::string shown = c.form == 10 ? serial + "012" : serial;
        EXPECT_NE(output.find("Display Product Serial Number: '" + shown + "'"), std::string::npos) << output;
        // The tools must read back the same text that edid-decode shows, including the 012 left
        // behind a short serial.
        EXPECT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(edid.data()), shown);
    }
}

} // namespace
