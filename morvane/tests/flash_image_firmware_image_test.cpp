#include "morvane/flash/FirmwareImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One section of a test image. Encoded it takes 8 + 4 * words bytes, so two words take 16; the cut
// sizes and offsets in the tests are built from such sums.
struct Section {
    uint32_t address;
    std::vector<uint32_t> words;
};

// Appends the value lowest byte first, whatever the byte order of the host, because it shifts the
// number instead of copying its memory: 0x40003000 becomes 00 30 00 40.
void putLe32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Adds the data words modulo 2^32; lengths, addresses and the end section do not count. Unsigned
// overflow is well defined, so 0xFFFFFFFF + 2 gives 1.
uint32_t sumOf(const std::vector<Section>& sections)
{
    uint32_t sum = 0;
    for (const Section& s : sections) {
        for (uint32_t w : s.words)
            sum += w;
    }
    return sum;
}

// A boot image: preamble 'C' 'Y' ctl type, the sections, the end section with `entry`, and the
// checksum word (the sections' sum unless `checksum` is given).
std::vector<uint8_t> bootImage(const std::vector<Section>& sections, uint32_t entry = 0x40000000,
                               const uint32_t* checksum = nullptr)
{
    // Read as a little-endian 16-bit number, the first two bytes 43 59 give the 0x5943 that the
    // tests expect as signature.
    std::vector<uint8_t> image = {0x43, 0x59, 0x1C, 0xB0};
    for (const Section& s : sections) {
        // The length counts words, not bytes. A section without words must not be passed in, as a
        // length of 0 marks the end section.
        putLe32(image, static_cast<uint32_t>(s.words.size()));
        putLe32(image, s.address);
        for (uint32_t w : s.words)
            putLe32(image, w);
    }
    // The end section has no data, so the checksum word follows directly after these 8 bytes.
    putLe32(image, 0);
    putLe32(image, entry);
    // A null pointer, not a special value, selects the true sum, so that even 0 can be stored as a
    // wrong checksum.
    putLe32(image, checksum ? *checksum : sumOf(sections));
    return image;
}

// Takes the image by value, so the caller's copy keeps its signature and can serve several rows.
// The checksum stays right because the preamble is not part of the sum.
std::vector<uint8_t> signedAs(uint8_t first, uint8_t second, std::vector<uint8_t> image)
{
    image[0] = first;
    image[1] = second;
    return image;
}

// Meant for shortening: a size beyond the present one would append zero bytes instead.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Gives the sections distinct addresses and data, so that mixed-up entries show. For i = 2 the
// address is 0x40003200 and the words are 0x2001 and 0xDEAD0002. With two or more sections the sum
// already wraps at 32 bits.
std::vector<Section> manySections(int count)
{
    std::vector<Section> sections;
    for (int i = 0; i < count; ++i)
        sections.push_back({0x40003000u + 0x100u * i, {0x1000u * i + 1, 0xDEAD0000u + i}});
    return sections;
}

TEST(FirmwareImageTest, ParseBootImage)
{
    // Encoded, this image has 52 bytes: preamble 0 to 3, first section 4 to 19, second section 20
    // to 39, end section 40 to 47, checksum 48 to 51. The cuts in the table refer to these limits.
    // The data words add up to 0x33333333 + 6 = 0x33333339.
    const std::vector<Section> two = {{0x40003000, {0x11111111, 0x22222222}}, {0x40008000, {1, 2, 3}}};
    const std::vector<Section> one = {{0x40003000, {0x01020304, 0x05060708}}};
    const std::vector<Section> wrap = {{0x40003000, {0xFFFFFFFF, 2}}};
    const uint32_t wrongSum = 0x12345678;
    // `sections` and `checksum` are compared for failing rows too, since a parse that stops early
    // still reports the whole sections it has passed. A cut at 24 bytes, inside the second header,
    // leaves 1 section and the sum 0x33333333. `matches` and `trailing` are compared on success
    // alone.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        FirmwareImageError error;
        size_t sections;
        uint32_t checksum;
        bool matches;
        uint64_t trailing;
    } cases[] = {
        {"two sections", bootImage(two), FirmwareImageError::None, 2, 0x33333339, true, 0},
        {"lengths 2 and 0", bootImage(one), FirmwareImageError::None, 1, 0x01020304u + 0x05060708u, true, 0},
        {"only the terminating section", bootImage({}), FirmwareImageError::None, 0, 0, true, 0},
        {"twelve sections", bootImage(manySections(12)), FirmwareImageError::None, 12, sumOf(manySections(12)), true, 0},
        {"sum wraps at 32 bits", bootImage(wrap), FirmwareImageError::None, 1, 1, true, 0},
        {"stored checksum differs", bootImage(two, 0, &wrongSum), FirmwareImageError::None, 2, 0x33333339, false, 0},
        {"bytes after the checksum",
         [&] {
             // Bytes after the checksum word are no error; they are counted, and the sum leaves
             // them out.
             auto b = bootImage(two);
             b.insert(b.end(), 6, 0xEE);
             return b;
         }(),
         FirmwareImageError::None, 2, 0x33333339, true, 6},
        {"cut in section data", cut(bootImage(two), 4 + 8 + 4), FirmwareImageError::BadSectionList, 0, 0, false, 0},
        {"cut in a section header", cut(bootImage(two), 4 + 16 + 4), FirmwareImageError::BadSectionList, 1,
         0x33333333, false, 0},
        {"no end section", cut(bootImage(two), 4 + 16 + 20), FirmwareImageError::BadSectionList, 2, 0x33333339,
         false, 0},
        {"no checksum word", cut(bootImage(two), 4 + 16 + 20 + 8), FirmwareImageError::BadSectionList, 2,
         0x33333339, false, 0},
        {"half a checksum word", cut(bootImage(two), 4 + 16 + 20 + 10), FirmwareImageError::BadSectionList, 2,
         0x33333339, false, 0},
        {"length of 2^32-1 words",
         [] {
             // 2^32-1 words are 0x3FFFFFFFC bytes. In 32 bits that would shrink to 0xFFFFFFFC, and
             // adding the data offset 12 would wrap to 8, which lies inside this 64-byte buffer.
             // The bounds check must therefore not be done in 32-bit arithmetic.
             std::vector<uint8_t> b = {0x43, 0x59, 0x1C, 0xB0};
             putLe32(b, 0xFFFFFFFF);
             putLe32(b, 0x40003000);
             b.resize(64, 0);
             return b;
         }(),
         FirmwareImageError::BadSectionList, 0, 0, false, 0},
        {"shorter than any image", cut(bootImage({}), 15), FirmwareImageError::TooShort, 0, 0, false, 0},
        {"empty", {}, FirmwareImageError::TooShort, 0, 0, false, 0},
    };
    // The smallest image, one without sections, has 4 + 8 + 4 = 16 bytes, so 15 bytes give
    // TooShort. The larger image cut to 16 bytes is long enough for its section list to be read,
    // and fails there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so that results of the previous row cannot pass for those of
        // this one.
        BootImageInfo info;
        std::string detail;
        FirmwareImageError error = FirmwareImage::parseBootImage(c.bytes.data(), c.bytes.size(), info, &detail);
        EXPECT_EQ(error, c.error) << detail;
        // The detail text must be filled exactly when the parse fails.
        EXPECT_EQ(error == FirmwareImageError::None, detail.empty());
        EXPECT_EQ(info.sections.size(), c.sections);
        EXPECT_EQ(info.checksum, c.checksum);
        if (error == FirmwareImageError::None) {
            // A wrong stored checksum is not a parse error: the parser returns None and leaves the
            // verdict to checksumMatches(). In that row info.checksum is still the computed
            // 0x33333339, although 0x12345678 is stored.
            EXPECT_EQ(info.checksumMatches(), c.matches);
            EXPECT_EQ(info.trailingBytes, c.trailing);
            // The checksum's 4 bytes and the trailing ones must reach exactly to the end of the
            // buffer; for the plain image that is 48 + 4 + 0 = 52.
            EXPECT_EQ(info.checksumOffset + 4 + info.trailingBytes, c.bytes.size());
            EXPECT_EQ(info.signature, 0x5943);
            EXPECT_EQ(info.imageCtl, 0x1C);
            EXPECT_EQ(info.imageType, 0xB0);
        }
    }
}

TEST(FirmwareImageTest, SectionsAreWhereTheListSays)
{
    const std::vector<Section> two = {{0x40003000, {0x11111111, 0x22222222}}, {0x40008000, {1, 2, 3}}};
    std::vector<uint8_t> bytes = bootImage(two, 0x40003010);
    BootImageInfo info;
    ASSERT_EQ(FirmwareImage::parseBootImage(bytes.data(), bytes.size(), info), FirmwareImageError::None);
    ASSERT_EQ(info.sections.size(), 2u);
    EXPECT_EQ(info.sections[0].lengthWords, 2u);
    EXPECT_EQ(info.sections[0].address, 0x40003000u);
    // Data offsets count from the start of the image and skip the section's own header: 4 + 8 = 12
    // here, and 20 + 8 = 28 for the second section.
    EXPECT_EQ(info.sections[0].dataOffset, 12u);
    EXPECT_EQ(info.sections[1].lengthWords, 3u);
    EXPECT_EQ(info.sections[1].address, 0x40008000u);
    EXPECT_EQ(info.sections[1].dataOffset, 28u);
    EXPECT_EQ(info.entryAddress, 0x40003010u);
    EXPECT_EQ(info.checksumOffset, 48u);
}

TEST(FirmwareImageTest, CypressImageRecord)
{
    // The record's section count includes the end section, hence one more than `sections`. The
    // rows lie on both sides of ten because the first ten array entries are compared: with nine
    // sections the end section takes the last of them, with ten or twelve the real sections fill
    // them.
    struct Case {
        const char* name;
        int sections;
        uint16_t count;
    } cases[] = {{"two", 2, 3}, {"nine", 9, 10}, {"ten", 10, 11}, {"twelve", 12, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Section> sections = manySections(c.sections);
        std::vector<uint8_t> bytes = bootImage(sections, 0x40001234);
        CYPRESS_IMG record;
        bool complete = false;
        // The return value is the sum computed from the data, dStoredCheckSum the word found in
        // the image. They agree here because bootImage() stored the true sum.
        EXPECT_EQ(FirmwareImage::getCypressImageInfoFromBuf(&record, bytes.data(), bytes.size(), &complete),
                  sumOf(sections));
        EXPECT_TRUE(complete);
        EXPECT_EQ(record.wSignature, 0x5943);
        EXPECT_EQ(record.bImageCtl, 0x1C);
        EXPECT_EQ(record.bImageType, 0xB0);
        EXPECT_EQ(record.wSectionCount, c.count);
        EXPECT_EQ(record.dStoredCheckSum, sumOf(sections));
        for (int i = 0; i < 10 && i < c.sections; ++i) {
            EXPECT_EQ(record.dSectionLength[i], 2u);
            EXPECT_EQ(record.dSectionAddress[i], sections[i].address);
        }
        // The end section is recorded right behind the real ones, with length 0 and the entry
        // address in place of a section address.
        if (c.sections < 10) {
            EXPECT_EQ(record.dSectionLength[c.sections], 0u);
            EXPECT_EQ(record.dSectionAddress[c.sections], 0x40001234u);
        }
    }
}

TEST(FirmwareImageTest, CypressImageRecordOfACutImageCoversTheWholeSections)
{
    const std::vector<Section> two = {{0x40003000, {0x11111111, 0x22222222}}, {0x40008000, {1, 2, 3}}};
    // 30 bytes hold the first section, the second header (20 to 27) and 2 of the second section's
    // 12 data bytes. The partial section must add nothing to the sum.
    std::vector<uint8_t> bytes = cut(bootImage(two), 4 + 16 + 10);
    CYPRESS_IMG record;
    // Starts as true, so that the check below proves that the call wrote false.
    bool complete = true;
    EXPECT_EQ(FirmwareImage::getCypressImageInfoFromBuf(&record, bytes.data(), bytes.size(), &complete),
              0x33333333u);
    EXPECT_FALSE(complete);
    EXPECT_EQ(record.dSectionLength[0], 2u);
}

// The filler runs through 0x30 to 0x36 and so holds no FF, BD or B3. A header end can therefore
// occur only where a test puts one into `header`.
std::vector<uint8_t> fpgaFile(const std::vector<uint8_t>& header, size_t dataBytes)
{
    std::vector<uint8_t> file = header;
    for (size_t i = 0; i < dataBytes; ++i)
        file.push_back(static_cast<uint8_t>(0x30 + i % 7));
    return file;
}

TEST(FirmwareImageTest, ParseFpgaBitstream)
{
    // The header end is FF FF FF BD B3 at bytes 8 to 12. The expected sync offset 9 is the second
    // of the three FF bytes, two before BD.
    const std::vector<uint8_t> header = {0xFF, 0x00, 'a', 'b', 'c', 0x00, 'x', 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3};
    // FF 00 at the start announces a header only if there are at least 8 bytes; otherwise the
    // whole buffer counts as raw data, even a single byte. `hasHeader` and `syncOffset` are
    // compared for successful rows.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        FirmwareImageError error;
        bool hasHeader;
        uint64_t syncOffset;
    } cases[] = {
        {"raw data", fpgaFile({0x12, 0x34}, 100), FirmwareImageError::None, false, 0},
        {"one byte", {0xFF}, FirmwareImageError::None, false, 0},
        {"FF 00 in fewer than 8 bytes", {0xFF, 0x00, 1, 2, 3, 4, 5}, FirmwareImageError::None, false, 0},
        {"FF 00 in 8 bytes", {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3, 0}, FirmwareImageError::BadFpgaHeader, true, 0},
        {"header", fpgaFile(header, 1000), FirmwareImageError::None, true, 9},
        {"header end at the last place", fpgaFile(header, 2), FirmwareImageError::None, true, 9},
        {"header end too near the end", fpgaFile(header, 1), FirmwareImageError::BadFpgaHeader, true, 0},
        {"header end right after FF 00", fpgaFile({0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3}, 10),
         FirmwareImageError::None, true, 3},
        {"header without end", fpgaFile({0xFF, 0x00, 'a', 0x00}, 1000), FirmwareImageError::BadFpgaHeader, true, 0},
        {"empty", {}, FirmwareImageError::TooShort, false, 0},
    };
    // At least two bytes must follow B3 for the header end to be found: the 13 header bytes plus 2
    // succeed, plus 1 fail. The 8-byte row fails for the same reason, as one byte follows there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FpgaBitstreamInfo info;
        std::string detail;
        FirmwareImageError error = FirmwareImage::parseFpgaBitstream(c.bytes.data(), c.bytes.size(), info, &detail);
        EXPECT_EQ(error, c.error) << detail;
        EXPECT_EQ(error == FirmwareImageError::None, detail.empty());
        if (error == FirmwareImageError::None) {
            EXPECT_EQ(info.hasHeader, c.hasHeader);
            EXPECT_EQ(info.syncOffset, c.syncOffset);
            // The length covers the whole file, header included: 13 + 1000 = 1013 in the "header"
            // row.
            EXPECT_EQ(info.bitstreamLength, c.bytes.size());
        }
    }
}

TEST(FirmwareImageTest, SizeLimits)
{
    using Kind = FirmwareImageKind;
    EXPECT_EQ(FlashLayout::kMaxBootImageSize, 0x40000u);     // 256 KiB, ending at 0x3FFFF
    EXPECT_EQ(FlashLayout::kMaxFpgaBitstreamSize, 0xFBFF00u); // from 0x40100 to the end of the flash
    struct Case {
        Kind kind;
        uint64_t size;
        FirmwareImageError error;
    } cases[] = {
        {Kind::BootImage, 0, FirmwareImageError::TooShort},
        {Kind::BootImage, 15, FirmwareImageError::TooShort},
        {Kind::BootImage, 16, FirmwareImageError::None},
        {Kind::BootImage, 0x3FFFF, FirmwareImageError::None},
        {Kind::BootImage, 0x40000, FirmwareImageError::None},
        {Kind::BootImage, 0x40001, FirmwareImageError::TooLarge},
        {Kind::BootImage, 0x100000000ull + 16, FirmwareImageError::TooLarge},
        {Kind::BootImage, UINT64_MAX, FirmwareImageError::TooLarge},
        {Kind::FpgaBitstream, 0, FirmwareImageError::TooShort},
        {Kind::FpgaBitstream, 1, FirmwareImageError::None},
        {Kind::FpgaBitstream, 0xFBFEFF, FirmwareImageError::None},
        {Kind::FpgaBitstream, 0xFBFF00, FirmwareImageError::None},
        {Kind::FpgaBitstream, 0xFBFF01, FirmwareImageError::TooLarge},
        {Kind::FpgaBitstream, 16 * 1024 * 1024, FirmwareImageError::TooLarge},
        {Kind::FpgaBitstream, 0x100000000ull + 5, FirmwareImageError::TooLarge},
        {Kind::FpgaBitstream, UINT64_MAX, FirmwareImageError::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string detail;
        EXPECT_EQ(FirmwareImage::checkSize(c.size, c.kind, &detail), c.error);
        EXPECT_EQ(c.error == FirmwareImageError::None, detail.empty()) << detail;
    }
    // The largest files and their erased sectors fill their regions exactly; one byte more would
    // reach the next region (or leave the flash).
    uint64_t maxFpga = FlashLayout::kMaxFpgaBitstreamSize;
    EXPECT_EQ(FlashLayout::kFpgaBitstreamAddress + maxFpga, FlashLayout::kFlashSize);
    EXPECT_EQ(FlashLayout::kFpgaSizeRecordAddress / FlashLayout::kSectorSize + FlashLayout::fpgaEraseSectors(maxFpga),
              256u);
    EXPECT_EQ(FlashLayout::kFpgaSizeRecordAddress / FlashLayout::kSectorSize +
                  FlashLayout::fpgaEraseSectors(maxFpga + 1),
              257u);
    EXPECT_EQ(FlashLayout::bootImageEraseSectors(FlashLayout::kMaxBootImageSize), 4u);
    EXPECT_EQ(FlashLayout::bootImageEraseSectors(FlashLayout::kMaxBootImageSize + 1), 5u);
}

// Gives each test its own folder under /tmp. Files made with write() or sparse() are noted in
// m_files and removed by TearDown; anything created in another way needs its own removal, or the
// last rmdir fails.
class FirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X, so the template has to be a writable
        // array.
        char dir[] = "/tmp/firmware-image-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override
    {
        // The files go first, since rmdir removes only empty folders. Unlinking depends on the
        // rights of the folder, not of the file, so it also works for the file with mode 0.
        for (const std::string& path : m_files)
            unlink(path.c_str());
        // One test creates this folder; in the others the call fails and the result is ignored.
        rmdir((m_dir + "/subdir").c_str());
        rmdir(m_dir.c_str());
    }

    // Returns the path even if writing fails. Failures are reported with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            // data() of an empty vector may be null, so an empty file is just opened and closed.
            if (!bytes.empty()) {
                EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            }
            std::fclose(f);
        }
        m_files.push_back(path);
        return path;
    }

    // A file of `size` bytes that takes no disk space.
    std::string sparse(const std::string& name, uint64_t size)
    {
        // truncate needs an existing file, and write() also notes it for removal. The added length
        // reads as zero bytes.
        std::string path = write(name, {});
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
        return path;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(FirmwareFileTest, GoodFilesLoad)
{
    const std::vector<uint8_t> boot = bootImage({{0x40003000, {0x11111111, 0x22222222}}});
    FirmwareImage image;
    ASSERT_TRUE(image.loadFile(write("boot.img", boot), FirmwareImageKind::BootImage)) << image.errorMessage();
    EXPECT_EQ(image.error(), FirmwareImageError::None);
    EXPECT_TRUE(image.errorMessage().empty());
    EXPECT_EQ(image.bytes(), boot);
    EXPECT_EQ(image.size(), boot.size());
    EXPECT_EQ(image.bootImage().sections.size(), 1u);
    EXPECT_EQ(image.bootImage().checksum, 0x33333333u);

    const std::vector<uint8_t> fpga = fpgaFile({0xFF, 0x00, 'x', 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3}, 5000);
    // The same object loads a second file of another kind, so nothing of the boot image may remain
    // in the results.
    ASSERT_TRUE(image.loadFile(write("fpga.bit", fpga), FirmwareImageKind::FpgaBitstream)) << image.errorMessage();
    EXPECT_EQ(image.kind(), FirmwareImageKind::FpgaBitstream);
    EXPECT_EQ(image.bytes(), fpga);
    EXPECT_TRUE(image.fpgaBitstream().hasHeader);
    EXPECT_EQ(image.fpgaBitstream().bitstreamLength, fpga.size());
}

// The largest files that fit their regions load; one byte more is refused with the limit named.
TEST_F(FirmwareFileTest, FilesThatFillTheirRegionLoadAndOneByteMoreIsRefused)
{
    // A boot image of 256 KiB: one section of words up to the checksum word at 0x3FFFC.
    Section fill{0x40003000, std::vector<uint32_t>((0x40000 - 4 - 8 - 8 - 4) / 4, 0x5A5A5A5A)};
    const std::vector<uint8_t> boot = bootImage({fill});
    ASSERT_EQ(boot.size(), 0x40000u);
    FirmwareImage image;
    EXPECT_TRUE(image.loadFile(write("full.img", boot), FirmwareImageKind::BootImage)) << image.errorMessage();
    EXPECT_EQ(image.bootImage().checksumOffset, 0x3FFFCu);

    std::vector<uint8_t> longer = boot;
    longer.push_back(0);
    EXPECT_FALSE(image.loadFile(write("longer.img", longer), FirmwareImageKind::BootImage));
    EXPECT_EQ(image.error(), FirmwareImageError::TooLarge);
    EXPECT_NE(image.errorMessage().find("262145 bytes, a boot image must end before flash address 0x40000 "
                                        "(at most 262144 bytes)"),
              std::string::npos)
        << image.errorMessage();

    EXPECT_TRUE(image.loadFile(sparse("full.bit", 0xFBFF00), FirmwareImageKind::FpgaBitstream))
        << image.errorMessage();
    EXPECT_EQ(image.fpgaBitstream().bitstreamLength, 0xFBFF00u);
    EXPECT_FALSE(image.loadFile(sparse("longer.bit", 0xFBFF01), FirmwareImageKind::FpgaBitstream));
    EXPECT_EQ(image.error(), FirmwareImageError::TooLarge);
    EXPECT_NE(image.errorMessage().find("(at most 16514816 bytes)"), std::string::npos) << image.errorMessage();
}

TEST_F(FirmwareFileTest, BadFilesGiveAClearError)
{
    const std::vector<uint8_t> boot = bootImage({{0x40003000, {0x11111111, 0x22222222}}});
    mkdir((m_dir + "/subdir").c_str(), 0700);
    struct Case {
        const char* name;
        std::string path;
        FirmwareImageKind kind;
        FirmwareImageError error;
        const char* says;
    } cases[] = {
        {"missing", m_dir + "/none.img", FirmwareImageKind::BootImage, FirmwareImageError::FileNotFound,
         "No such file or directory"},
        {"missing folder", m_dir + "/none/boot.img", FirmwareImageKind::FpgaBitstream,
         FirmwareImageError::FileNotFound, "No such file or directory"},
        {"a directory", m_dir + "/subdir", FirmwareImageKind::BootImage, FirmwareImageError::FileUnreadable,
         "not a regular file"},
        {"empty boot image", write("empty.img", {}), FirmwareImageKind::BootImage, FirmwareImageError::TooShort,
         "is too short"},
        {"empty bitstream", write("empty.bit", {}), FirmwareImageKind::FpgaBitstream, FirmwareImageError::TooShort,
         "is too short"},
        {"cut boot image", write("cut.img", cut(boot, boot.size() - 1)), FirmwareImageKind::BootImage,
         FirmwareImageError::BadSectionList, "has an invalid section list"},
        {"boot image signed XX", write("xx.img", signedAs('X', 'X', boot)), FirmwareImageKind::BootImage,
         FirmwareImageError::BadSignature, "has a wrong signature: 58 58 (\"XX\")"},
        {"boot image signed YC", write("yc.img", signedAs('Y', 'C', boot)), FirmwareImageKind::BootImage,
         FirmwareImageError::BadSignature, "the device boots only images signed 43 59 (\"CY\")"},
        {"boot image signed 00 00", write("zero.img", signedAs(0, 0, boot)), FirmwareImageKind::BootImage,
         FirmwareImageError::BadSignature, "has a wrong signature: 00 00,"},
        {"bitstream header without end", write("bad.bit", fpgaFile({0xFF, 0x00, 'a', 0}, 64)),
         FirmwareImageKind::FpgaBitstream, FirmwareImageError::BadFpgaHeader, "has an invalid header"},
        {"boot image reaching 0x40000", sparse("big.img", 0x40001), FirmwareImageKind::BootImage,
         FirmwareImageError::TooLarge, "must end before flash address 0x40000"},
        {"bitstream beyond the flash", sparse("big.bit", 17 * 1024 * 1024), FirmwareImageKind::FpgaBitstream,
         FirmwareImageError::TooLarge, "must fit the 16 MiB flash"},
        {"bitstream of 4 GiB + 5", sparse("huge.bit", 0x100000005ull), FirmwareImageKind::FpgaBitstream,
         FirmwareImageError::TooLarge, "4294967301 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareImage image;
        EXPECT_FALSE(image.loadFile(c.path, c.kind));
        EXPECT_EQ(image.error(), c.error) << image.errorMessage();
        EXPECT_NE(image.errorMessage().find(c.path), std::string::npos) << image.errorMessage();
        EXPECT_NE(image.errorMessage().find(c.says), std::string::npos) << image.errorMessage();
        EXPECT_TRUE(image.bytes().empty());
    }
}

TEST_F(FirmwareFileTest, UnreadableFile)
{
    // Permission bits do not keep root from reading, so the load would succeed there and the test
    // would fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::string path = write("locked.img", bootImage({}));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    FirmwareImage image;
    EXPECT_FALSE(image.loadFile(path, FirmwareImageKind::BootImage));
    EXPECT_EQ(image.error(), FirmwareImageError::FileUnreadable);
    EXPECT_NE(image.errorMessage().find("Permission denied"), std::string::npos) << image.errorMessage();
}

TEST_F(FirmwareFileTest, AFailedLoadForgetsTheEarlierImage)
{
    FirmwareImage image;
    ASSERT_TRUE(image.loadFile(write("boot.img", bootImage({{0, {1}}})), FirmwareImageKind::BootImage));
    // The second load finds no file at all, yet the bytes and sections of the first must be gone,
    // so that a caller who overlooks the failure does not go on with the earlier image.
    EXPECT_FALSE(image.loadFile(m_dir + "/none.img", FirmwareImageKind::BootImage));
    EXPECT_TRUE(image.bytes().empty());
    EXPECT_TRUE(image.bootImage().sections.empty());
}

TEST(FirmwareImageTest, LoadBytesNamesTheImage)
{
    FirmwareImage image;
    // The full image has 32 bytes. Cut to 20 it ends right after its section, so the end section
    // is missing.
    EXPECT_FALSE(image.loadBytes(cut(bootImage({{0, {1, 2}}}), 20), FirmwareImageKind::BootImage, "stamped"));
    EXPECT_EQ(image.error(), FirmwareImageError::BadSectionList);
    // rfind with start position 0 can match at the beginning alone, which makes this a test of the
    // prefix.
    EXPECT_EQ(image.errorMessage().rfind("Firmware file \"stamped\" has an invalid section list: ", 0), 0u)
        << image.errorMessage();
    EXPECT_STREQ(FirmwareImage::errorName(image.error()), "invalid section list");
}

} // namespace
