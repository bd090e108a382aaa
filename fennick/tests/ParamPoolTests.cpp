/*
 * Checks the ring in which MyParamPool keeps the records it makes. Each allocation takes the next
 * slot and frees the record that held it before, so a record stays valid until kRingSize further
 * slots have been taken or the pool is destroyed. The tests watch this through liveRecordCount,
 * which counts over all pools, and through allocationCount, which belongs to one pool. The copy
 * tests pass records through copyFromParam and check that the kind, the values and the ownership
 * of the payload survive.
 */
#include "fennick/params/MyParamKinds.h"
#include "fennick/params/MyParamPool.h"
#include "fennick/tests/FennickTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

// The address 0x10700, which is stored and compared here and not followed.
IDevHandle* const kHandle = fakeHandle(7);
constexpr CmdMsgSource kSrc = CMD_MSG_SRC_UI_WORK;
constexpr FennickID kId = WM_UPDATE_ROM_EX_MSG;

} // namespace

TEST(ParamPoolTest, The257thRecordFreesTheFirstAndKeepsTheOthers)
{
    const int before = MyParamBase::liveRecordCount();
    MyParamPool pool;
    std::vector<MyParamInterface*> records;
    // Each record gets its own pair, i and -i, so a record that was overwritten or mixed up shows
    // in the loop below.
    for (int i = 1; i <= 256; ++i)
        records.push_back(pool.getParam1_2(kHandle, kSrc, kId, i, -i));
    EXPECT_EQ(MyParamBase::liveRecordCount(), before + 256);

    records.push_back(pool.getParam1_2(kHandle, kSrc, kId, 257, -257));
    // The new record replaces one, so the live count stays at 256 while allocationCount goes on to
    // 257.
    EXPECT_EQ(MyParamBase::liveRecordCount(), before + 256);
    EXPECT_EQ(pool.allocationCount(), 257u);
    // Records 2 to 257 are intact (under ASan a freed one would be caught here).
    for (int i = 2; i <= 257; ++i) {
        // Starts at index 1. records[0] now points to freed memory and must not be read.
        EXPECT_EQ(records[i - 1]->get_Int1_Param(), i);
        EXPECT_EQ(records[i - 1]->get_Int2_Param(), -i);
    }
}

TEST(ParamPoolTest, DestroyingAPoolFreesExactlyTheRecordsItMade)
{
    const int before = MyParamBase::liveRecordCount();
    MyParamPool other;
    // Belongs to another pool and serves as the control: it must outlive the inner pool.
    MyParamInterface* kept = other.getParam1_2(kHandle, kSrc, kId, 5, 6);
    {
        MyParamPool pool;
        unsigned char bytes[16] = {};
        for (int i = 0; i < 10; ++i)
            pool.getByteArrayMsgBuffer(kHandle, kSrc, kId, bytes, sizeof bytes);
        // Ten records of the inner pool plus the one that was kept.
        EXPECT_EQ(MyParamBase::liveRecordCount(), before + 11);
    }
    EXPECT_EQ(MyParamBase::liveRecordCount(), before + 1);
    EXPECT_EQ(kept->get_Int1_Param(), 5);
}

TEST(ParamPoolTest, GetNextReservesASlotAsAnAllocationDoes)
{
    const int before = MyParamBase::liveRecordCount();
    MyParamPool pool;
    MyParamInterface* first = pool.getParam1_2(kHandle, kSrc, kId, 1, 1);
    // Together with the first record this fills the ring exactly, so nothing has been freed yet.
    for (uint32_t i = 1; i < MyParamPool::kRingSize; ++i)
        pool.getParam1_2(kHandle, kSrc, kId, 0, 0);
    ASSERT_EQ(first->get_Int1_Param(), 1);

    // The next slot is the one that holds first. Reserving it frees that record and answers the
    // emptied slot, so first must not be used from here on.
    MyParamInterface** slot = pool.getNextMyParamInterface();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(pool.allocationCount(), MyParamPool::kRingSize + 1);
    // One record went and none was made, which leaves kRingSize - 1. The cast keeps the sum in
    // signed arithmetic.
    EXPECT_EQ(MyParamBase::liveRecordCount(), before + int(MyParamPool::kRingSize) - 1);
}

TEST(ParamPoolTest, RecordsMadeAtTheSameTimeGetDifferentSlots)
{
    const int before = MyParamBase::liveRecordCount();
    MyParamPool pool;
    constexpr int kThreads = 4;
    constexpr int kEach = 50; // 200 records: none is freed again
    // The outer vector has its final size before the threads start, and each thread appends to its
    // own inner vector, so the test's own data needs no lock.
    std::vector<std::vector<MyParamInterface*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                made[t].push_back(pool.getParam1_2(kHandle, kSrc, kId, t, i));
        });
    }
    for (std::thread& t : threads)
        t.join();

    std::set<MyParamInterface*> distinct;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            // Each pair of thread and index must come back unchanged. Two threads writing to one
            // record would break it.
            EXPECT_EQ(made[t][i]->get_Int1_Param(), t);
            EXPECT_EQ(made[t][i]->get_Int2_Param(), i);
            distinct.insert(made[t][i]);
        }
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads * kEach));
    // If two threads took the same slot, the ring would lose or free one of their records. The
    // live count is therefore checked beside the distinct addresses.
    EXPECT_EQ(MyParamBase::liveRecordCount(), before + kThreads * kEach);
}

TEST(ParamPoolTest, CopyOfNullOrOfADummyObjectIsNullAndAllocatesNothing)
{
    MyParamPool pool;
    unsigned char bytes[3] = {1, 2, 3};
    MyParamInterface* dummy = pool.getDummyObject(kHandle, kSrc, kId, bytes, 3);
    // Read after the dummy object was made, so that the comparison covers the two refused copies
    // alone.
    const uint32_t count = pool.allocationCount();
    EXPECT_EQ(pool.copyFromParam(nullptr), nullptr);
    EXPECT_EQ(pool.copyFromParam(dummy), nullptr);
    // A refused copy must not advance the ring either, as that would push out an older record for
    // nothing.
    EXPECT_EQ(pool.allocationCount(), count);
}

TEST(ParamPoolTest, CopyOfAnInOutStatusCopiesThePayloadAgain)
{
    MyParamPool source;
    MyParamPool target;
    // Kept on the heap because the payload takes 70136 bytes.
    auto status = std::make_unique<InOutStatus>();
    status->m_inputHeight = 2160;
    status->m_scalerArray.m_scalerCount = 1;
    status->m_scalerArray.m_scalers[0].m_outHeight = 720;
    MyParamInterface* p = source.getInOutStatus(kHandle, kSrc, kId, status.get());

    MyParamInterface* copy = target.copyFromParam(p);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, p);
    // typeid on the dereferenced interface pointer gives the dynamic type, so this checks the
    // record's real kind.
    EXPECT_EQ(typeid(*copy), typeid(MyParam_InOutStatus));
    // The copy takes its slot in the pool that was asked to copy, not in the pool of the original.
    EXPECT_EQ(target.allocationCount(), 1u);
    EXPECT_EQ(copy->getDevHandle(), kHandle);
    EXPECT_EQ(copy->getCmdMsgSource(), kSrc);
    EXPECT_EQ(copy->getCmdMsgID(), kId);
    EXPECT_EQ(copy->get_Ptr1_StructSize(), 70136);
    InOutStatus* payload = copy->getInOutStatus_Param();
    ASSERT_NE(payload, p->getInOutStatus_Param());
    EXPECT_EQ(payload, copy->get_Ptr1_Param());
    EXPECT_EQ(payload->m_inputHeight, 2160);
    EXPECT_EQ(payload->m_scalerArray.m_scalerCount, 1);
    EXPECT_EQ(payload->m_scalerArray.m_scalers[0].m_outHeight, 720);
    // The payload holds a pointer into its own table. In the copy it must point to the copy's
    // entry. A byte copy would leave it aimed at the source record, which the other pool may free
    // first.
    EXPECT_EQ(payload->m_scalerArray.m_currentScaler, &payload->m_scalerArray.m_scalers[0]);
}

TEST(ParamPoolTest, CopyKeepsTheKindOfEveryRecordThatCanBeCopied)
{
    MyParamPool pool;
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    int shared = 0;
    SaveStreamCtrl save;
    save.m_splitMinutes = 15;
    DevSignalReport report;
    report.m_height = 1080;
    report.m_scratch[0] = 0x77;
    // The positions matter: the checks at the end use originals[1] for the signal report and
    // originals[8] for the save options. InOutStatus has its own test above, since a copy
    // re-points its inner pointers and so differs from the original byte by byte. The 17 records,
    // their 17 copies and two more copies stay below the ring's 256, so no original is freed on
    // the way.
    const std::vector<MyParamInterface*> originals = {
        pool.getMySignalStatus(kHandle, kSrc, kId, nullptr),
        pool.getDevSignalReport(kHandle, kSrc, kId, &report),
        pool.getQm820HwVersion(kHandle, kSrc, kId, nullptr),
        pool.getH58PARAMS(kHandle, kSrc, kId, nullptr),
        pool.getDralScaler(kHandle, kSrc, kId, nullptr),
        pool.getH5xEncRes(kHandle, kSrc, kId, nullptr),
        pool.getVIDEOPARAMS(kHandle, kSrc, kId, nullptr),
        pool.getQm820AdcSetting(kHandle, kSrc, kId, nullptr),
        pool.getSaveStreamOption(kHandle, kSrc, kId, &save, 2),
        pool.getTranscodeFileSetting(kHandle, kSrc, kId, nullptr),
        pool.getQm820Setting(kHandle, kSrc, kId, nullptr),
        pool.getDevSrcSetting(kHandle, kSrc, kId, nullptr),
        pool.getChFpgaStatusXilinx(kHandle, kSrc, kId, nullptr),
        pool.getDralScalerH5xEncRes(kHandle, kSrc, kId, nullptr, nullptr),
        pool.getByteArrayMsgBuffer(kHandle, kSrc, kId, bytes, 6),
        pool.getGeneralPtrWithParam(kHandle, kSrc, kId, &shared, bytes, 7, 8),
        pool.getGeneralBufWithParam(kHandle, kSrc, kId, bytes, 6, bytes, 3, 9, 10),
    };
    for (MyParamInterface* p : originals) {
        SCOPED_TRACE(typeid(*p).name());
        MyParamInterface* copy = pool.copyFromParam(p);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*p));
        EXPECT_EQ(copy->getDevHandle(), kHandle);
        EXPECT_EQ(copy->getCmdMsgSource(), kSrc);
        EXPECT_EQ(copy->getCmdMsgID(), kId);
        EXPECT_EQ(copy->getChIndex(), p->getChIndex());
        EXPECT_EQ(copy->get_Int1_Param(), p->get_Int1_Param());
        EXPECT_EQ(copy->get_Int2_Param(), p->get_Int2_Param());
        EXPECT_EQ(copy->get_Ptr1_StructSize(), p->get_Ptr1_StructSize());
        EXPECT_EQ(copy->get_Ptr2_StructSize(), p->get_Ptr2_StructSize());
        // This kind carries the caller's pointers without owning them, so its copy shares them.
        // The other kinds in the list must bring a payload of their own with equal bytes.
        const bool sharesPointers = typeid(*p) == typeid(MyPtrParam_GeneralPtr);
        if (sharesPointers) {
            EXPECT_EQ(copy->get_Ptr1_Param(), p->get_Ptr1_Param());
            EXPECT_EQ(copy->get_Ptr2_Param(), p->get_Ptr2_Param());
        } else {
            EXPECT_NE(copy->get_Ptr1_Param(), p->get_Ptr1_Param());
            // This holds for the signal report too, because the scratch bytes were already cleared
            // when the original record was made.
            EXPECT_EQ(std::memcmp(copy->get_Ptr1_Param(), p->get_Ptr1_Param(), size_t(p->get_Ptr1_StructSize())), 0);
        }
    }
    // The copy of a signal report is made by the payload's copy rule.
    MyParamInterface* reportCopy = pool.copyFromParam(originals[1]);
    EXPECT_EQ(reportCopy->getDevSignalReport_Param()->m_height, 1080);
    // Already 0 in the original record, not 0x77: making the record copied the report once.
    EXPECT_EQ(originals[1]->getDevSignalReport_Param()->m_scratch[0], 0);
    EXPECT_EQ(pool.copyFromParam(originals[8])->getSaveStreamOption_Param()->m_splitMinutes, 15);
}
