// A time stamp with its kind, as the read pipes pass them to the buffer controllers.
#pragma once

#include <cstdint>

enum MyTimeStampType : int32_t {
    MY_TIME_STAMP_NONE = 0,
    MY_TIME_STAMP_SYSTEM_TIME = 1,
    MY_TIME_STAMP_TICK_COUNT = 2,  // the timer tools' tick count in milliseconds
};

class IMyTimeStamp {
public:
    virtual MyTimeStampType getMyTimeStampType() const = 0;
    virtual int getStamp() const = 0;
    virtual void setStamp(int stamp) = 0;
    virtual void copyFrom(const IMyTimeStamp& other) = 0;

protected:
    // Protected and non-virtual, so nobody can delete a stamp through the interface; it is
    // destroyed by its concrete type.
    ~IMyTimeStamp() = default;
};

class MyTimeStamp final : public IMyTimeStamp {
public:
    MyTimeStamp(MyTimeStampType type, int stamp) : m_type(type), m_stamp(stamp) {}
    // Not a copy constructor, as the parameter is the interface; it reads any implementation
    // through its getters.
    explicit MyTimeStamp(const IMyTimeStamp& other)
        : m_type(other.getMyTimeStampType()), m_stamp(other.getStamp())
    {
    }
    MyTimeStamp(const MyTimeStamp& other) = default;
    MyTimeStamp& operator=(const MyTimeStamp& other) = default;
    ~MyTimeStamp() = default;

    MyTimeStampType getMyTimeStampType() const override { return m_type; }
    int getStamp() const override { return m_stamp; }
    // Changes the value and keeps the kind, so the new value must be of the same kind.
    void setStamp(int stamp) override { m_stamp = stamp; }
    // Takes kind and value together: a tick count of 500 copied over a system time also turns the
    // kind into MY_TIME_STAMP_TICK_COUNT.
    void copyFrom(const IMyTimeStamp& other) override
    {
        m_type = other.getMyTimeStampType();
        m_stamp = other.getStamp();
    }

private:
    MyTimeStampType m_type;
    int m_stamp;
};
