// Per-device ready and closed flags, one pair per activity that may work on the device.
#pragma once

#include <atomic>
#include <cstdint>

// Lets code that works on a device report and query progress without knowing how the flags are
// stored. A ready flag can go on and off again, while a closed flag has a setter without an
// argument and so can only be raised until resetAll() clears everything.
class IDevObjectStatus {
public:
    virtual bool isTamsorCtrlReady() const = 0;
    virtual bool isDsOpenGlReady() const = 0;
    virtual bool isHwCtrlReady() const = 0;
    virtual bool isCmdCtrlReady() const = 0;
    virtual bool isVideoFormReady() const = 0;
    virtual bool isUiWorkThreadReady() const = 0;

    virtual void setTamsorCtrlReady(bool ready) = 0;
    virtual void setDsOpenGlReady(bool ready) = 0;
    virtual void setHwCtrlReady(bool ready) = 0;
    virtual void setCmdCtrlReady(bool ready) = 0;
    virtual void setVideoFormReady(bool ready) = 0;
    virtual void setUiWorkThreadReady(bool ready) = 0;

    virtual bool isTamsorCtrlClose() const = 0;
    virtual bool isDsOpenGlClose() const = 0;
    virtual bool isHwCtrlClose() const = 0;
    virtual bool isCmdCtrlClose() const = 0;
    virtual bool isVideoFormClose() const = 0;
    virtual bool isUiWorkThreadClose() const = 0;

    // Raising a closed flag leaves the matching ready flag as it was; the two are independent
    // bits, and a caller that wants both changed makes two calls.
    virtual void setTamsorCtrlClose() = 0;
    virtual void setDsOpenGlClose() = 0;
    virtual void setHwCtrlClose() = 0;
    virtual void setCmdCtrlClose() = 0;
    virtual void setVideoFormClose() = 0;
    virtual void setUiWorkThreadClose() = 0;

    // Copies the Tamsor, OpenGL, hardware-control and command ready flags of other.
    virtual void copyFrom(IDevObjectStatus* other) = 0;
    // Clears every flag.
    virtual void resetAll() = 0;

protected:
    ~IDevObjectStatus() = default;  // never deleted through the interface
};

// The flags as one 16-bit word. Worker threads and the user-interface thread touch it at once,
// so every access is one atomic load or read-modify-write of the word. A closed flag is cleared
// only by resetAll().
class DevObjectStatus final : public IDevObjectStatus {
public:
    // Each closed bit sits six places above the ready bit of the same activity: HwCtrlReady is bit
    // 0 and HwCtrlClose bit 6, UiWorkThreadReady bit 5 and UiWorkThreadClose bit 11. The values
    // must stay distinct single bits, since setters and tests use them directly as masks.
    enum Bit : uint16_t {
        HwCtrlReady = 1u << 0,
        DsOpenGlReady = 1u << 1,
        TamsorCtrlReady = 1u << 2,
        CmdCtrlReady = 1u << 3,
        VideoFormReady = 1u << 4,
        UiWorkThreadReady = 1u << 5,
        HwCtrlClose = 1u << 6,
        DsOpenGlClose = 1u << 7,
        TamsorCtrlClose = 1u << 8,
        CmdCtrlClose = 1u << 9,
        VideoFormClose = 1u << 10,
        UiWorkThreadClose = 1u << 11,
    };

    DevObjectStatus() = default;
    // Written by hand because std::atomic cannot be copied. It takes one snapshot of the whole
    // word, closed flags included, whereas copyFrom() takes over four ready flags and leaves the
    // rest.
    DevObjectStatus(const DevObjectStatus& other) : m_flags(other.flags()) {}
    DevObjectStatus& operator=(const DevObjectStatus& other);
    ~DevObjectStatus() = default;

    bool isTamsorCtrlReady() const override { return test(TamsorCtrlReady); }
    bool isDsOpenGlReady() const override { return test(DsOpenGlReady); }
    bool isHwCtrlReady() const override { return test(HwCtrlReady); }
    bool isCmdCtrlReady() const override { return test(CmdCtrlReady); }
    bool isVideoFormReady() const override { return test(VideoFormReady); }
    bool isUiWorkThreadReady() const override { return test(UiWorkThreadReady); }

    void setTamsorCtrlReady(bool ready) override { assign(TamsorCtrlReady, ready); }
    void setDsOpenGlReady(bool ready) override { assign(DsOpenGlReady, ready); }
    void setHwCtrlReady(bool ready) override { assign(HwCtrlReady, ready); }
    void setCmdCtrlReady(bool ready) override { assign(CmdCtrlReady, ready); }
    void setVideoFormReady(bool ready) override { assign(VideoFormReady, ready); }
    void setUiWorkThreadReady(bool ready) override { assign(UiWorkThreadReady, ready); }

    bool isTamsorCtrlClose() const override { return test(TamsorCtrlClose); }
    bool isDsOpenGlClose() const override { return test(DsOpenGlClose); }
    bool isHwCtrlClose() const override { return test(HwCtrlClose); }
    bool isCmdCtrlClose() const override { return test(CmdCtrlClose); }
    bool isVideoFormClose() const override { return test(VideoFormClose); }
    bool isUiWorkThreadClose() const override { return test(UiWorkThreadClose); }

    void setTamsorCtrlClose() override { assign(TamsorCtrlClose, true); }
    void setDsOpenGlClose() override { assign(DsOpenGlClose, true); }
    void setHwCtrlClose() override { assign(HwCtrlClose, true); }
    void setCmdCtrlClose() override { assign(CmdCtrlClose, true); }
    void setVideoFormClose() override { assign(VideoFormClose, true); }
    void setUiWorkThreadClose() override { assign(UiWorkThreadClose, true); }

    void copyFrom(IDevObjectStatus* other) override;
    // A plain store is enough because no old bit is kept. A flag set by another thread just before
    // it is wiped, and one set just after it stays.
    void resetAll() override { m_flags.store(0, std::memory_order_release); }

    // The whole word (bits 12 to 15 are always 0).
    uint16_t flags() const { return m_flags.load(std::memory_order_acquire); }

private:
    // Meant for one bit at a time: given a mask of several bits it would answer true as soon as
    // one of them is set.
    bool test(uint16_t bit) const { return (flags() & bit) != 0; }
    // Sets or clears the given bits in one read-modify-write and leaves the others alone; clearing
    // 0x0004 ANDs the word with 0xFFFB.
    void assign(uint16_t bits, bool on);

    std::atomic<uint16_t> m_flags{0};
};

// If the platform had to emulate the atomic with a lock, flag access could block a worker or the
// user-interface thread; the build stops instead.
static_assert(std::atomic<uint16_t>::is_always_lock_free, "the flag word is one lock-free word");
// With 8-byte pointers this is 8 bytes of vtable pointer, 2 of flags and 6 of padding, 16 in all.
// A new field that outgrows the padding breaks the build here.
static_assert(sizeof(DevObjectStatus) == sizeof(void*) * 2, "a vtable pointer and the word");
