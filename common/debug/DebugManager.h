#pragma once

#include "common/debug/IDebugManager.h"

#include <map>
#include <utility>

class DebugManager : public IDebugManager {
public:
    // The unlock codes a manager starts with.
    static constexpr int kDefaultUnlockCode1 = 6479;
    static constexpr int kDefaultUnlockCode2 = 20386;

    // Every level of the table, off; unlock code 0; profile time 50 ms.
    DebugManager();

    void enableDebug(MyDebugLevel level, bool on) override;
    MyDebugSetting* getDebugSetting(MyDebugLevel level) override;
    int getDebugLevelItemCount() override;
    int getDebugLevelItemList(MyDebugLevel* out, int max) override;
    void setFunProfileTime(int ms) override;
    int getFunProfileTime() override;
    void setDebugPassword(int code) override;
    bool isDebugEnabled() override;
    void readDebugLevel(IStorageFolder* folder) override;
    void writeDebugLevel(IStorageFolder* folder) override;

    // The two codes that unlock the levels kept in an ini folder. A code of 0 never unlocks
    // (0 is what an absent "debugPassword" reads as).
    void setDebugUnlockCodes(int code1, int code2);
    std::pair<int, int> getDebugUnlockCodes() const;

    std::map<MyDebugLevel, MyDebugSetting>& getDebugLevelMap() { return m_levels; }

private:
    bool isUnlockCode(int code) const;

    std::map<MyDebugLevel, MyDebugSetting> m_levels;
    int m_password = 0;
    int m_funProfileTime = 50;
    int m_unlockCodes[2] = {kDefaultUnlockCode1, kDefaultUnlockCode2};
};
