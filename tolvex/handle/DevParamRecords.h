// Output and rendering parameter records of a device handle, loaded from the device's ini folder.
#pragma once

#include <cstdint>

// A FourCC as a little-endian unsigned integer: the first character in the low byte.
constexpr uint32_t myFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

inline constexpr uint32_t kFourCC_YUY2 = myFourCC('y', 'u', 'y', '2');  // 0x32797579
inline constexpr uint32_t kFourCC_P010 = myFourCC('p', '0', '1', '0');
inline constexpr uint32_t kFourCC_AVC1 = myFourCC('a', 'v', 'c', '1');
inline constexpr uint32_t kFourCC_H264 = myFourCC('h', '2', '6', '4');
inline constexpr uint32_t kFpgaFormat_RGB24 = 0;  // receive-FPGA codes that are not FourCCs
inline constexpr uint32_t kFpgaFormat_YUV24 = 1;

enum MyPixelFormat : int32_t {
    MyPixelFormat_UnDefined = 0,
    MyPixelFormat_Y8 = 8,
    MyPixelFormat_P010 = 10,
    MyPixelFormat_Y16 = 16,
    MyPixelFormat_RGB24 = 24,
    MyPixelFormat_RGB32 = 32,
    MyPixelFormat_BGR24 = 241,
    MyPixelFormat_H264 = 264,
    MyPixelFormat_BGR32 = 321,
    MyPixelFormat_Yuv420P = 420,
    MyPixelFormat_YUY2 = 422,
    MyPixelFormat_AVC1 = 2641,
};

// Receive-FPGA parameters: eight 32-bit fields.
struct RxFpgaParam {
    uint32_t videoFourCC = 0;  // a FourCC, or kFpgaFormat_RGB24 / kFpgaFormat_YUV24
    int32_t sampleDepth = 0;
    int32_t alignBits = 0;
    int32_t useSgDma = 0;      // used as bool
    int32_t ext[4] = {};
};

// Transmit-FPGA parameters: the same eight fields.
struct TxFpgaParam {
    uint32_t videoFourCC = 0;
    int32_t sampleDepth = 0;
    int32_t alignBits = 0;
    int32_t useSgDma = 0;
    int32_t ext[4] = {};
};

static_assert(sizeof(RxFpgaParam) == 32 && sizeof(TxFpgaParam) == 32, "eight 32-bit fields");

// The MDIN records travel as the data of output-card property commands: packed, no gaps.
#pragma pack(push, 1)

struct StdVideoInfo {
    uint16_t width;
    uint16_t height;
    uint16_t frameRateX100;
    uint8_t interlace;
};

struct MDinSrcVideoAttb {
    uint16_t Htot;  // horizontal total
    uint16_t Hact;  // horizontal active
    uint16_t Vtot;  // vertical total ("mdinSrcAttb_Vtol" in the ini file)
    uint16_t Vact;  // vertical active
    uint16_t Freq;
    uint16_t Attb;
    uint16_t dumy;  // kept as "mdinSrcAttb_dumy"
};

struct MDinCtrlData {
    uint8_t displayMode;
    uint8_t osdMode;
    StdVideoInfo outVideoFormat;
    MDinSrcVideoAttb srcVideoAttb;
};

#pragma pack(pop)

static_assert(sizeof(StdVideoInfo) == 7, "StdVideoInfo is 7 packed bytes");
static_assert(sizeof(MDinSrcVideoAttb) == 14, "MDinSrcVideoAttb is 14 packed bytes");
static_assert(sizeof(MDinCtrlData) == 23, "MDinCtrlData is 23 packed bytes");

// Output-card property commands; only the low 8 bits are looked at.
enum BoxPropID : int32_t {
    BoxPropID_MDinSrcVideoAttb = 2,
    BoxPropID_MDinOutVideoFormat = 4,
    BoxPropID_MDinOneByte = 55,
};

// OpenGL rendering status: only stored, copied and reset.
struct DsOpenGlStatus {
    int32_t value0 = 0;
    int32_t value1 = -2;
};

// Output-card status: only stored, copied and reset.
struct OutCardStatus {
    uint32_t values[5] = {};
};
