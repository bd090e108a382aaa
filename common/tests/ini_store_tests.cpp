// The ini store in memory: items, folders and the store of folders.

#include "common/ini/StorageDb.h"
#include "common/ini/StorageFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

using testing::ElementsAre;

// --- StorageItem ---

TEST(IniStorageItem, DefaultIsEmpty)
{
    // kEmpty tells an item that was never given a value from a text item whose text happens to be
    // "".
    const StorageItem item;
    EXPECT_EQ(item.getFlag(), StorageItem::kEmpty);
    EXPECT_EQ(item.getKey(), "");
    EXPECT_EQ(item.getString(), "");
    EXPECT_EQ(item.getInt(), 0);
    EXPECT_EQ(item.getDouble(), 0.0);
}

TEST(IniStorageItem, MadeFromNumbers)
{
    const StorageItem i("i", -7);
    EXPECT_EQ(i.getKey(), "i");
    EXPECT_EQ(i.getString(), "-7");
    EXPECT_EQ(i.getInt(), -7);
    // An integer item fills its text and integer readings; the real reading stays at zero and is
    // not converted from -7.
    EXPECT_EQ(i.getDouble(), 0.0);
    EXPECT_EQ(i.getFlag(), StorageItem::kInteger);

    const StorageItem r("r", 0.1);
    // The text has six decimals, but getDouble returns the full value that was passed in.
    EXPECT_EQ(r.getString(), "0.100000");
    EXPECT_EQ(r.getInt(), 0);
    EXPECT_EQ(r.getDouble(), 0.1);
    EXPECT_EQ(r.getFlag(), StorageItem::kReal);

    // "%f" of the value taken to single precision.
    EXPECT_EQ(StorageItem("r", 16777217.0).getString(), "16777216.000000");
    EXPECT_EQ(StorageItem("r", -2.5).getString(), "-2.500000");
    // Single precision ends near 3.4e38, so 1e300 becomes infinity. In the same way 16777217,
    // which is 2^24 + 1, has no float of its own and is rounded to 16777216.
    EXPECT_EQ(StorageItem("r", 1e300).getString(), "inf");
}

// A text and the two numbers that must be read from it.
struct TextCase {
    const char* text;
    int integer;
    double real;
};

class IniStorageItemText : public testing::TestWithParam<TextCase> {};

TEST_P(IniStorageItemText, ReadingsTakenFromText)
{
    const StorageItem item("k", GetParam().text);
    EXPECT_EQ(item.getFlag(), StorageItem::kString);
    EXPECT_EQ(item.getString(), GetParam().text);
    EXPECT_EQ(item.getInt(), GetParam().integer);
    // The comparison is exact, so the expected reals are written as widened floats: 0.1f as a
    // double is not equal to 0.1.
    EXPECT_EQ(item.getDouble(), GetParam().real);
}

// The integer reading takes a sign, leading blanks and 0x, and stops at the first character that
// does not fit: "1e3" gives 1. The real reading is stricter: a sign, a blank or a letter makes it
// 0.0, so "-1.5" reads as -1 and 0.0. A second point ends the number, so "1.2.3" gives 1.2.
INSTANTIATE_TEST_SUITE_P(Readings, IniStorageItemText,
                         testing::Values(TextCase{"12", 12, 12.0}, TextCase{"0x1F", 31, 0.0},
                                         TextCase{"1.5", 1, 1.5}, TextCase{"0.1", 0, static_cast<double>(0.1f)},
                                         TextCase{"-1.5", -1, 0.0}, TextCase{" 2", 2, 0.0},
                                         TextCase{"1e3", 1, 0.0}, TextCase{"abc", 0, 0.0},
                                         TextCase{"", 0, 0.0}, TextCase{".", 0, 0.0},
                                         TextCase{"1.2.3", 1, static_cast<double>(1.2f)}));

TEST(IniStorageItem, HugeAndTinyDigitTextsReadAsInfinityAndZero)
{
    // 401 digits are beyond the range of a double and read as infinity; a 1 after 400 decimal
    // zeros is too small and reads as zero.
    EXPECT_EQ(StorageItem("k", ("1" + std::string(400, '0')).c_str()).getDouble(), HUGE_VAL);
    EXPECT_EQ(StorageItem("k", ("0." + std::string(400, '0') + "1").c_str()).getDouble(), 0.0);
}

TEST(IniStorageItem, SettersKeepWhatTheyShould)
{
    StorageItem item("k", 5);
    // On the item itself, setString replaces text and flag but leaves the integer at 5. The
    // folder's setString behaves differently and refreshes the readings.
    item.setString("text");
    EXPECT_EQ(item.getFlag(), StorageItem::kString);
    EXPECT_EQ(item.getString(), "text");
    EXPECT_EQ(item.getInt(), 5);
    EXPECT_EQ(item.getValueStr(), "text");

    // The reverse case: the number and its text change, but the item remains a string item.
    item.setInt(9);
    EXPECT_EQ(item.getFlag(), StorageItem::kString);
    EXPECT_EQ(item.getString(), "9");
    EXPECT_EQ(item.getInt(), 9);

    StorageItem real("r", 1.0);
    // The flag stays kReal, and getValueStr goes by the flag, so it still formats the untouched
    // 1.0. The folder's setInteger saves the new number in the same situation.
    real.setInt(3);
    EXPECT_EQ(real.getString(), "3");
    EXPECT_EQ(real.getValueStr(), "1.000000") << "a real item saves its real reading";
    real.setDouble(2.25);
    EXPECT_EQ(real.getString(), "2.250000");
    EXPECT_EQ(real.getDouble(), 2.25);
    EXPECT_EQ(real.getFlag(), StorageItem::kReal);
}

// --- StorageFolder and StorageDb ---

class IniStore : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts with an empty, unscrambled
    // store.
    StorageDb store{false, nullptr};
};

TEST_F(IniStore, FolderNamesAreUpperCased)
{
    IStorageFolder* folder = store.getFolder("UiOptins");
    // Pointers are compared: spellings that differ in case must lead to the same object, not to an
    // equal one.
    EXPECT_EQ(store.getFolder("UIOPTINS"), folder);
    EXPECT_EQ(static_cast<IStorageFolder*>(store.getFolderBase("uioptins")), folder);
    EXPECT_TRUE(store.isFolderExist("uiOptins"));
    EXPECT_FALSE(store.isFolderExist("Other"));
    // A size of one also shows that asking for "Other" did not create it.
    ASSERT_EQ(store.getFolders().size(), 1u);
    EXPECT_EQ(store.getFolders().begin()->first, "UIOPTINS");
    EXPECT_EQ(static_cast<StorageFolder*>(folder)->getName(), "UIOPTINS");
    EXPECT_FALSE(store.isAnythingChanged()) << "creating a folder changes nothing";
}

TEST_F(IniStore, QueryIntegerAddsTheDefaultOnce)
{
    IStorageFolder* folder = store.getFolder("A");
    EXPECT_FALSE(folder->isChanged());
    // A query for a missing key stores the default and marks the folder changed, so reading can
    // alter what gets saved.
    EXPECT_EQ(folder->queryInteger("k", 7), 7);
    EXPECT_TRUE(folder->isChanged());
    EXPECT_EQ(folder->getKeyCount(), 1);
    // The stored 7 wins over the new default.
    EXPECT_EQ(folder->queryInteger("k", 9), 7);
    EXPECT_EQ(folder->getKeyCount(), 1);
}

TEST_F(IniStore, QueriesOfEachType)
{
    IStorageFolder* folder = store.getFolder("A");
    const char* def = "default";
    // EXPECT_EQ on two char pointers compares addresses, so this checks that the caller's own
    // pointer comes back. The next call finds the key and is compared by its text.
    EXPECT_EQ(folder->queryString("s", def), def) << "the default itself when the key is added";
    EXPECT_STREQ(folder->queryString("s", "other"), "default");
    // A null default gives an empty string, so the result can be used without a null check.
    EXPECT_STREQ(folder->queryString("none", nullptr), "");
    EXPECT_EQ(folder->getFloat("r", 2.5), 2.5);
    EXPECT_EQ(folder->getFloat("r", 0.0), 2.5);

    std::map<std::string, StorageItem> items;
    folder->getKeyValuePairMap(items);
    // The query that adds a key also fixes the item's type, and with it the form in which the
    // value is saved.
    EXPECT_EQ(items.at("s").getFlag(), StorageItem::kString);
    EXPECT_EQ(items.at("r").getFlag(), StorageItem::kReal);
    EXPECT_EQ(items.at("r").getValueStr(), "2.500000");
}

TEST_F(IniStore, ItemAddedByTheReaderReadsAsNumbers)
{
    IStorageFolder* folder = store.getFolder("A");
    folder->initAddItem("k", StorageItem("k", "12"));
    folder->initAddItem("h", StorageItem("h", "0x1F"));
    EXPECT_FALSE(folder->isChanged()) << "initAddItem changes nothing";
    // The items hold text, and the numbers come from the readings taken when they were built.
    // Finding a key leaves the changed flag alone.
    EXPECT_EQ(folder->queryInteger("k", 0), 12);
    EXPECT_EQ(folder->getFloat("k", 0), 12.0);
    EXPECT_EQ(folder->queryInteger("h", 0), 31);
    EXPECT_FALSE(folder->isChanged());

    folder->setInteger("k", 40);
    EXPECT_TRUE(folder->isChanged());
    std::map<std::string, StorageItem> items;
    folder->getKeyValuePairMap(items);
    EXPECT_EQ(items.at("k").getValueStr(), "40");
}

TEST_F(IniStore, SettersAddOrChangeAndMarkChanged)
{
    IStorageFolder* folder = store.getFolder("A");
    folder->setInteger("i", 1);
    folder->setString("s", "5");
    folder->setFloat("r", 0.5);
    EXPECT_TRUE(folder->isChanged());
    EXPECT_EQ(folder->queryInteger("s", 0), 5) << "a set text gives its readings";

    folder->setString("s", "x");
    EXPECT_STREQ(folder->queryString("s", ""), "x");
    // The key exists, so the reading of "x" (0) is returned and not the default 1.
    EXPECT_EQ(folder->queryInteger("s", 1), 0);
}

TEST_F(IniStore, NumberSettersSaveTheNewNumberWhateverTheItemsType)
{
    IStorageFolder* folder = store.getFolder("A");
    // Each key is first created with one type and then set with another, so that a leftover type
    // would show in the saved text.
    folder->getFloat("r", 1.5);
    folder->setInteger("r", 3);
    folder->queryInteger("i", 2);
    folder->setFloat("i", 0.25);
    folder->queryString("s", "text");
    folder->setFloat("s", 0.75);

    std::map<std::string, StorageItem> items;
    folder->getKeyValuePairMap(items);
    EXPECT_EQ(items.at("r").getValueStr(), "3");
    EXPECT_EQ(items.at("i").getValueStr(), "0.250000");
    EXPECT_EQ(items.at("s").getValueStr(), "0.750000");
}

TEST_F(IniStore, SubFolderIsAStoreFolderWithABackslash)
{
    IStorageFolder* sub = store.getFolder("A")->getSubFolder("Dev");
    // A subfolder is no separate tree level: it is an entry in the store under the joined,
    // upper-cased name, and both routes give the same object.
    EXPECT_EQ(store.getFolder("a\\dev"), sub);
    EXPECT_EQ(static_cast<StorageFolder*>(sub)->getName(), "A\\DEV");
    EXPECT_EQ(sub->getSubFolder("x"), store.getFolder("A\\DEV\\X"));
}

TEST_F(IniStore, KeyNameListInKeyOrderCutTo127)
{
    IStorageFolder* folder = store.getFolder("A");
    const std::string longKey(200, 'z');
    folder->setInteger(longKey.c_str(), 1);
    folder->setInteger("b", 1);
    folder->setInteger("B", 1);

    StorageKeyName names[4];
    // The array has one entry more than there are keys; the 'q' shows that entries past the
    // returned count are not touched.
    names[3].name[0] = 'q';
    EXPECT_EQ(folder->getKeyNameList(names, 4), 3);
    EXPECT_STREQ(names[0].name, "B");
    EXPECT_STREQ(names[1].name, "b");
    // The 200-character key is cut to its first 127 characters. It comes last because 'z' sorts
    // after "B" and "b".
    EXPECT_EQ(std::string(names[2].name), std::string(127, 'z'));
    EXPECT_EQ(names[3].name[0], 'q');

    StorageKeyName one[1];
    // The size passed in limits the result: three keys exist, one is written and counted. Zero and
    // negative sizes give 0.
    EXPECT_EQ(folder->getKeyNameList(one, 1), 1);
    EXPECT_STREQ(one[0].name, "B");
    EXPECT_EQ(folder->getKeyNameList(one, 0), 0);
    EXPECT_EQ(folder->getKeyNameList(one, -1), 0);
}

TEST_F(IniStore, DeleteKeyMarksChanged)
{
    IStorageFolder* folder = store.getFolder("A");
    // initAddItem leaves the flag clear, so the change seen below comes from deleteKey alone.
    folder->initAddItem("k", StorageItem("k", "1"));
    folder->deleteKey("k");
    EXPECT_EQ(folder->getKeyCount(), 0);
    EXPECT_TRUE(folder->isChanged());
}

TEST_F(IniStore, FolderListAndCounts)
{
    store.getFolder("b")->setInteger("x", 1);
    store.getFolder("a")->setInteger("x", 1);
    store.getFolder("a")->setInteger("y", 1);
    store.getFolder("c");

    EXPECT_EQ(store.getFolderKeyCount("A"), 2);
    EXPECT_EQ(store.getFolderKeyCount("c"), 0);
    EXPECT_EQ(store.getFolderKeyCount("none"), 0);
    EXPECT_FALSE(store.isFolderExist("none")) << "counting creates nothing";

    StorageItem list[4];
    // The count limits how many names are written. Three folders exist, so with 2 the third entry
    // stays empty, and with 4 the fourth does.
    int count = 2;
    store.getFolderList(list, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list[0].getString(), "A");
    EXPECT_EQ(list[1].getString(), "B");
    EXPECT_EQ(list[2].getFlag(), StorageItem::kEmpty);

    count = 4;
    store.getFolderList(list, count);
    EXPECT_EQ(list[2].getString(), "C");
    EXPECT_EQ(list[3].getFlag(), StorageItem::kEmpty);
}

TEST_F(IniStore, DeleteFolderSetsTheStoresChangedFlag)
{
    store.getFolder("A")->initAddItem("k", StorageItem("k", "1"));
    EXPECT_FALSE(store.isAnythingChanged());
    // A deleted folder can no longer report its own change, so the store has to keep a flag for
    // it.
    store.deleteFolder("a");
    EXPECT_FALSE(store.isFolderExist("A"));
    EXPECT_TRUE(store.isAnythingChanged());
}

TEST_F(IniStore, CopyFromAddsOnlyMissingKeys)
{
    IStorageFolder* mine = store.getFolder("A");
    mine->initAddItem("k", StorageItem("k", "mine"));
    StorageFolderBase* theirs = store.getFolderBase("B");
    theirs->initAddItem("k", StorageItem("k", "theirs"));
    theirs->initAddItem("j", StorageItem("j", "theirs"));

    mine->copyFrom(theirs);
    // A null source is accepted and changes nothing.
    mine->copyFrom(nullptr);
    // Both keys are present by now, so these queries add no defaults and cannot disturb the flag
    // checked below.
    EXPECT_STREQ(mine->queryString("k", ""), "mine");
    EXPECT_STREQ(mine->queryString("j", ""), "theirs");
    EXPECT_FALSE(mine->isChanged());
}

TEST_F(IniStore, KeyValuePairMapKeepsExistingEntries)
{
    IStorageFolder* folder = store.getFolder("A");
    folder->setInteger("k", 1);
    folder->setInteger("j", 2);
    // An entry already in the map is kept and not updated, so a caller who wants current values
    // must pass an empty map.
    std::map<std::string, StorageItem> out{{"k", StorageItem("k", "old")}};
    folder->getKeyValuePairMap(out);
    EXPECT_EQ(out.at("k").getString(), "old");
    EXPECT_EQ(out.at("j").getInt(), 2);
}

TEST_F(IniStore, CopyOfAStoreOwnsItsFolders)
{
    store.getFolder("A")->setInteger("k", 1);
    StorageDb copy(store);
    // Set after the copy was made: the copy still reads 1, so the items are not shared.
    store.getFolder("A")->setInteger("k", 2);

    IStorageFolder* copied = copy.getFolder("A");
    EXPECT_EQ(copied->queryInteger("k", 0), 1);
    EXPECT_TRUE(copied->isChanged()) << "flags are copied";
    // The copied folder creates its subfolder through the store it belongs to. If it still pointed
    // to the original, "A\S" would appear there.
    EXPECT_EQ(copied->getSubFolder("S"), copy.getFolder("A\\S")) << "folders belong to the copy";
    EXPECT_FALSE(store.isFolderExist("A\\S"));
}
