// The byte format of ini files: what the writer produces and what the reader accepts.

#include "common/ini/AnalysisIni.h"
#include "common/ini/FileStorage.h"
#include "common/ini/IniFileFormat.h"
#include "common/ini/IniFileReader.h"
#include "common/ini/IniFileWriter.h"
#include "common/tests/ini_TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using ini_test::header;
using ini_test::readBytes;
using ini_test::TempFolder;
using ini_test::writeBytes;

namespace {

using Tree = std::map<std::string, std::map<std::string, std::string>>;

// Flattens a store into nested maps, so that one EXPECT_EQ compares folders, keys and values
// together.
Tree treeOf(const StorageDb& store)
{
    Tree tree;
    for (const auto& folder : store.getFolders()) {
        // The folder's entry is made before its items are visited, so a folder without keys still
        // shows up in the tree and makes a comparison fail where none is expected.
        auto& keys = tree[folder.first];
        for (const auto& item : folder.second.getItems()) {
            // The reader stores text items, so another flag means that an item came from somewhere
            // else. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
            // function that returns a value.
            EXPECT_EQ(item.second.getFlag(), StorageItem::kString) << item.first;
            keys[item.first] = item.second.getString();
        }
    }
    return tree;
}

// What the reader makes of a file's bytes.
Tree parse(const std::string& bytes)
{
    // Takes the reader's path without a disk file: decode turns the bytes into lines, then
    // AnalysisIni puts each line into the store.
    StorageDb store(false, nullptr);
    std::vector<std::string> lines;
    IniFileReader::decode(bytes, lines);
    // One object must see the lines in order, since a key line belongs to the folder line that
    // came before it.
    AnalysisIni apply(store);
    for (const std::string& line : lines)
        apply(line);
    return treeOf(store);
}

// The bytes the store writes.
std::string render(const StorageDb& store)
{
    // Serialises in two steps: the store becomes lines, then the lines become header, body and
    // padding. The store's own flag decides whether the body is scrambled.
    FileStorage file(0, "", store);
    std::vector<std::string> lines;
    file.toStringVector(lines);
    return IniFileWriter::render(lines, store.isScrambled());
}

// Works on its own copy of the body. The keystream starts at index 0 of what is passed in, so
// callers pass the bytes after the 128-byte header and never the header itself.
std::string scrambled(std::string body)
{
    IniFileFormat::applyKeystream(reinterpret_cast<unsigned char*>(&body[0]), body.size());
    return body;
}

// Encodes text as a byte order mark followed by two bytes per code unit. A character beyond U+FFFF
// is already two units in the input, so it needs no special case.
std::string utf16(const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        const char low = static_cast<char>(c & 0xFF);
        const char high = static_cast<char>(c >> 8);
        // The braces build a two-character string, which keeps zero bytes. '[' (0x005B) becomes 5B
        // 00 in little-endian order and 00 5B in big-endian order.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

}  // namespace

// --- writer ---

TEST(IniWriter, TwoFoldersGiveHeaderBodyAndPaddingTo256Bytes)
{
    StorageDb store(false, nullptr);
    store.getFolder("A")->setInteger("x", 1);
    store.getFolder("B")->setString("s", "hi");

    // The lines take 4 + 4 + 4 + 5 = 17 bytes, so 111 spaces fill the 128-byte block, and the
    // header brings the file to 256.
    const std::string body = "[A]\nx=1\n[B]\ns=hi\n";
    ASSERT_EQ(body.size(), 17u);
    EXPECT_EQ(render(store), header() + body + std::string(111, ' '));
}

TEST(IniWriter, BodyOfExactlyOneBlockGetsAFullBlockOfPadding)
{
    StorageDb store(false, nullptr);
    // "[A]\n" is 4 bytes; "k=", 121 letters and the line feed are 124, so the body is exactly 128.
    store.getFolder("A")->setString("k", std::string(121, 'v').c_str());  // 4 + 124 bytes

    const std::string bytes = render(store);
    // Header 128, body 128, padding 128. Padding runs from 1 to 128 bytes and is never left out,
    // even when the body already ends on a block boundary.
    ASSERT_EQ(bytes.size(), 384u);
    EXPECT_EQ(bytes.substr(256), std::string(128, ' '));
}

TEST(IniWriter, EmptyStoreIsHeaderAndOneBlockOfSpaces)
{
    StorageDb store(false, nullptr);
    // An empty body follows the same rule as a full block: 0 bytes of text get 128 of padding.
    EXPECT_EQ(render(store), header() + std::string(128, ' '));
}

TEST(IniWriter, FoldersAndKeysInByteOrderEmptyFolderAlone)
{
    StorageDb store(false, nullptr);
    store.getFolder("b");
    IStorageFolder* a = store.getFolder("a");
    a->setString("b", "2");
    a->setString("B", "1");
    a->setString("a", "3");
    store.getFolder("A\\X")->setInteger("k", -5);

    // Folder names are upper-cased and keys are not, so key "B" (0x42) sorts before "a" (0x61).
    // Folder B has no keys but still gets its line. The padding sum used here holds while the body
    // is shorter than 128 bytes.
    const std::string body = "[A]\nB=1\na=3\nb=2\n[A\\X]\nk=-5\n[B]\n";
    EXPECT_EQ(render(store), header() + body + std::string(128 - body.size(), ' '));
}

TEST(IniWriter, ValueTextByItemType)
{
    StorageDb store(false, nullptr);
    IStorageFolder* f = store.getFolder("T");
    f->setInteger("i", -42);
    f->setFloat("r", 0.1);
    f->setString("s", " text with blanks ");

    // Reals are written with six decimals, and strings keep their leading and trailing blanks.
    const std::string body = "[T]\ni=-42\nr=0.100000\ns= text with blanks \n";
    EXPECT_EQ(render(store), header() + body + std::string(128 - body.size(), ' '));
}

TEST(IniWriter, LineBreaksInNamesKeysAndValuesAreDropped)
{
    StorageDb store(false, nullptr);
    // Written as it stands, this value would put "evil=1" on a line of its own, which would read
    // back as a second key.
    store.getFolder("A")->setString("k", "v\r\nevil=1\n");
    store.getFolder("C\nD")->setString("x\ry", "1");

    const std::string bytes = render(store);
    // With the breaks gone the value is "vevil=1". The reader splits at the first '=', so the
    // second one stays in the value.
    const std::string body = "[A]\nk=vevil=1\n[CD]\nxy=1\n";
    EXPECT_EQ(bytes, header() + body + std::string(128 - body.size(), ' '));
    EXPECT_EQ(parse(bytes), (Tree{{"A", {{"k", "vevil=1"}}}, {"CD", {{"xy", "1"}}}}));
}

// --- scrambled form ---

TEST(IniScramble, KeystreamConstantsArePinned)
{
    // Files scrambled by another build read back only with the same two constants.
    EXPECT_EQ(IniFileFormat::kKeystreamC1, 11u);
    EXPECT_EQ(IniFileFormat::kKeystreamC2, 7u);

    // The keystream is combined by XOR, so a buffer of zeros comes out as the keystream itself.
    // With 1001 bytes, index 1000 is the last one.
    std::vector<unsigned char> data(1001, 0);
    FileStorage::myEncryption(data.data(), static_cast<int>(data.size()));
    const std::vector<std::pair<size_t, unsigned char>> expected = {
        {0, 0xF9}, {1, 0xEF}, {2, 0xE7}, {3, 0xE1}, {11, 0xF9}, {12, 0x05}, {100, 0xBD}, {255, 0x05}, {1000, 0x41},
    };
    for (const auto& [index, value] : expected)
        EXPECT_EQ(data[index], value) << "index " << index;
}

TEST(IniScramble, EncryptionAndDecryptionAreTheSameInvolution)
{
    std::string text = "[A]\nk=v\n";
    auto* data = reinterpret_cast<unsigned char*>(&text[0]);
    FileStorage::myEncryption(data, static_cast<int>(text.size()));
    // The first byte is '[' (0x5B) XOR 0xF9 = 0xA2, where 0xF9 is the keystream value at index 0
    // pinned in the test above.
    EXPECT_EQ(text, "\xA2\xAE\xBA\xEB\xB6\xE6\xAD\xD7");
    FileStorage::myDecryption(data, static_cast<int>(text.size()));
    EXPECT_EQ(text, "[A]\nk=v\n");

    // The length is a signed int, so zero and negative values can reach these functions; they must
    // leave the buffer as it is.
    FileStorage::myEncryption(data, 0);
    FileStorage::myEncryption(data, -3);
    EXPECT_EQ(text, "[A]\nk=v\n");
}

TEST(IniScramble, ScrambledFileHasFilledHeaderAndRoundTrips)
{
    StorageDb store(true, nullptr);
    store.getFolder("A")->setInteger("x", 1);
    store.getFolder("B")->setString("s", "hi");

    const std::string bytes = render(store);
    // The padding is scrambled together with the text: 17 + 111 bytes go through the keystream as
    // one run, while the header stays readable.
    const std::string plainBody = "[A]\nx=1\n[B]\ns=hi\n" + std::string(111, ' ');
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(bytes.substr(0, 128), header(true));
    EXPECT_EQ(bytes.substr(128), scrambled(plainBody));
    // parse is not told that the file is scrambled; the reader finds that out from the header
    // bytes.
    EXPECT_EQ(parse(bytes), (Tree{{"A", {{"x", "1"}}}, {"B", {{"s", "hi"}}}}));
}

TEST(IniScramble, RecognisedByBytes4To10Only)
{
    // A hand-written file with 'a' at offsets 4, 6, 8 and 10 counts as scrambled: what follows
    // offset 128 is unscrambled before it is read.
    std::string first = "[Faaaaaaaaaa]\nk=1\n";
    // The text is 18 bytes, so 109 spaces and a line feed fill it to 128. The line feed makes
    // "j=2" start a new line, and the line of spaces has no '=' and is ignored.
    first += std::string(127 - first.size(), ' ') + "\n";
    ASSERT_EQ(first.size(), 128u);
    EXPECT_EQ(parse(first + scrambled("j=2\n")), (Tree{{"Faaaaaaaaaa", {{"j", "2"}, {"k", "1"}}}}));

    // One of the four bytes different: a plain file.
    std::string plain = first;
    // Offset 8 is also the eighth character of the folder name, which is why the expected name
    // changes too.
    plain[8] = 'b';
    EXPECT_EQ(parse(plain + "j=2\n"), (Tree{{"Faaaaaabaaa", {{"j", "2"}, {"k", "1"}}}}));

    // Too short to hold a scrambled body: read as it is.
    EXPECT_EQ(parse("[Faaaaaaaaaa]\nk=1\n"), (Tree{{"Faaaaaaaaaa", {{"k", "1"}}}}));
}

// --- reader ---

TEST(IniReader, WrittenFileReadsBack)
{
    // The values are picked to sit close to the reader's rules: '#' with no blank before it, an
    // empty value, and a value that contains '='.
    StorageDb store(false, nullptr);
    IStorageFolder* a = store.getFolder("Alpha");
    // Types do not survive the file. The number 12 comes back as the text "12", and 2.5 as
    // "2.500000".
    a->setInteger("n", 12);
    a->setString("path", "/dev/usb#1&2");
    a->setFloat("r", 2.5);
    store.getFolder("Alpha")->getSubFolder("dev")->setString("e", "");
    store.getFolder("Z")->setString("eq", "a=b");

    EXPECT_EQ(parse(render(store)), (Tree{{"ALPHA", {{"n", "12"}, {"path", "/dev/usb#1&2"}, {"r", "2.500000"}}},
                                          {"ALPHA\\DEV", {{"e", ""}}},
                                          {"Z", {{"eq", "a=b"}}}}));
}

TEST(IniReader, HandWrittenCrLfWithoutHeaderReadsLikeLf)
{
    const std::string lf = "[Main]\nname = value\nn=3\n[Other]\nx=y\n";
    std::string crlf;
    // Each line feed gains a carriage return, which the reader drops again at the end of the line.
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    // A name read from a file keeps its case, whereas getFolder upper-cases the names it is given.
    const Tree expected{{"Main", {{"name", "value"}, {"n", "3"}}}, {"Other", {{"x", "y"}}}};
    EXPECT_EQ(parse(lf), expected);
    EXPECT_EQ(parse(crlf), expected);
}

TEST(IniReader, Utf8ByteOrderMarkIsSkipped)
{
    // The hex escape ends at '[' because that is not a hex digit. A letter from A to F placed
    // there would become part of the escape.
    EXPECT_EQ(parse("\xEF\xBB\xBF[A]\nk=v\n"), (Tree{{"A", {{"k", "v"}}}}));
}

TEST(IniReader, Utf16BothByteOrdersGiveWholeLines)
{
    // Both kinds of line end and a comment are mixed in, so the ordinary line rules are seen to
    // apply after the conversion.
    const std::u16string text = u"[Main]\r\nname = value # note\r\nn=3\n[Other]\nx=y\n";
    const Tree expected{{"Main", {{"name", "value"}, {"n", "3"}}}, {"Other", {{"x", "y"}}}};
    EXPECT_EQ(parse(utf16(text, false)), expected);
    EXPECT_EQ(parse(utf16(text, true)), expected);
}

TEST(IniReader, Utf16BeyondAsciiBecomesUtf8)
{
    const std::u16string text = u"[A]\nk=caf\u00e9 \u20ac \U0001F600\nbad=x\xD800y\n";
    // The lone surrogate turns into U+FFFD (EF BF BD), and the 'y' after it is kept.
    const Tree expected{{"A", {{"k", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, {"bad", "x\xEF\xBF\xBDy"}}}};
    EXPECT_EQ(parse(utf16(text, false)), expected);
    EXPECT_EQ(parse(utf16(text, true)), expected);
}

TEST(IniReader, LastLineWithoutLineFeedCountsOnlyWithoutTheHeader)
{
    // Hand-written files whose editor left no final line end keep their last line...
    EXPECT_EQ(parse("[A]\nk=1\nj=2"), (Tree{{"A", {{"j", "2"}, {"k", "1"}}}}));
    // The same rule holds after UTF-16 text has been converted.
    EXPECT_EQ(parse(utf16(u"[A]\r\nk=1\r\nj=2", false)), (Tree{{"A", {{"j", "2"}, {"k", "1"}}}}));
    // ...while in a written file it can only be padding or a line cut off.
    EXPECT_EQ(parse(header() + "[A]\nk=1\nj=2"), (Tree{{"A", {{"k", "1"}}}}));
    // The last line is judged after unscrambling, so "j=2" is dropped here as well.
    EXPECT_EQ(parse(header(true) + scrambled("[A]\nk=1\nj=2")), (Tree{{"A", {{"k", "1"}}}}));
}

TEST(IniReader, HeaderIsRecognisedExactly)
{
    EXPECT_TRUE(IniFileReader::hasHeader(header()));
    // Bytes after the header do not matter, but 127 bytes are too few.
    EXPECT_TRUE(IniFileReader::hasHeader(header(true) + "x"));
    EXPECT_FALSE(IniFileReader::hasHeader(header().substr(0, 127)));
    std::string mixed = header();
    // Offset 60 lies outside the bytes that mark a scrambled file, so this shows that hasHeader
    // checks more than those.
    mixed[60] = 'a';
    EXPECT_FALSE(IniFileReader::hasHeader(mixed));
    EXPECT_FALSE(IniFileReader::hasHeader(std::string(128, ' ')));
}

TEST(IniReader, ZeroByteEndsTheLine)
{
    // The length is given because the constructor would otherwise stop at the zero byte. The rest
    // of that line, "cd", is lost, and reading goes on after the line feed.
    EXPECT_EQ(parse(std::string("[A]\nk=ab\0cd\nj=2\n", 16)), (Tree{{"A", {{"j", "2"}, {"k", "ab"}}}}));
}

// One input and the whole tree expected from it, so an extra folder or key fails too. The name
// becomes part of the gtest test name and must be unique and free of blanks and punctuation.
struct LineCase {
    const char* name;
    std::string text;
    Tree expected;
};

class IniReaderLines : public testing::TestWithParam<LineCase> {};

TEST_P(IniReaderLines, Apply)
{
    EXPECT_EQ(parse(GetParam().text), GetParam().expected);
}

// One kind of comment marker cuts a line, the first in priority order that is found, wherever it
// stands: in "k=a #b\t#c" the tab form wins and "a #b" remains. Brackets are looked for before
// '=', so "k=[B]" opens folder B. A name runs from the first '[' to the last ']', so "x[a]b]c"
// gives "a]b". A folder comes into being with its first stored key, which is why "[A]" followed by
// a blank value leaves an empty tree.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniReaderLines,
    testing::Values(
        LineCase{"CommentAfterBlankIsCut", "[A]\nkey = value # note\n", {{"A", {{"key", "value"}}}}},
        LineCase{"CommentAfterTabIsCut", "[A]\nk=v\t// note\n", {{"A", {{"k", "v"}}}}},
        LineCase{"SlashesWithoutBlankStay", "[A]\nurl=http://host/x\n", {{"A", {{"url", "http://host/x"}}}}},
        LineCase{"HashWithoutBlankStays", "[A]\nk=a#b\n", {{"A", {{"k", "a#b"}}}}},
        LineCase{"CommentRightAfterEqualsIsTheValue", "[A]\nkey= # note\n", {{"A", {{"key", "# note"}}}}},
        LineCase{"EmptyValueIsKept", "[A]\nkey=\n", {{"A", {{"key", ""}}}}},
        LineCase{"BlankValueAddsNothing", "[A]\nkey=   \n", {}},
        // Markers in priority order: tab '#', blank '#', tab "//", blank "//".
        LineCase{"TabHashBeforeBlankHash", "[A]\nk=a #b\t#c\n", {{"A", {{"k", "a #b"}}}}},
        LineCase{"BlankHashBeforeTabSlashes", "[A]\nk=a\t//b #c\n", {{"A", {{"k", "a\t//b"}}}}},
        LineCase{"TabSlashesBeforeBlankSlashes", "[A]\nk=a //b\t//c\n", {{"A", {{"k", "a //b"}}}}},
        LineCase{"LinesBeforeFirstFolderIgnored", "k=1\n[A]\nj=2\n", {{"A", {{"j", "2"}}}}},
        LineCase{"LineWithoutEqualsIgnored", "[A]\njust text\nj=2\n", {{"A", {{"j", "2"}}}}},
        LineCase{"EmptyKeyIgnored", "[A]\n \t=1\nj=2\n", {{"A", {{"j", "2"}}}}},
        LineCase{"FurtherEqualsBelongToValue", "[A]\na=b=c\n", {{"A", {{"a", "b=c"}}}}},
        LineCase{"KeyAndValueTrimmed", "[A]\n\t k \t=\t v \t\n", {{"A", {{"k", "v"}}}}},
        LineCase{"FolderNameKeepsBlanksAndCase", "[ My Folder ]\nk=1\n", {{" My Folder ", {{"k", "1"}}}}},
        LineCase{"LaterKeyWins", "[A]\nk=1\nk=2\n", {{"A", {{"k", "2"}}}}},
        LineCase{"RepeatedFolderMerges", "[A]\nk=1\n[B]\nx=1\n[A]\nj=2\n",
                 {{"A", {{"j", "2"}, {"k", "1"}}}, {"B", {{"x", "1"}}}}},
        LineCase{"ValueWithBracketsIsAFolderLine", "[A]\nk=[B]\nj=2\n", {{"B", {{"j", "2"}}}}},
        LineCase{"FolderNameUpToLastBracket", "x[a]b]c\nk=1\n", {{"a]b", {{"k", "1"}}}}},
        LineCase{"CloseBeforeOpenTakesTheRest", "]x[abc\nk=1\n", {{"abc", {{"k", "1"}}}}},
        LineCase{"OpenRightAfterCloseIsNoFolder", "[A]\nk=a][b\n", {{"A", {{"k", "a][b"}}}}},
        LineCase{"FolderWithoutKeysIsNotMade", "[A]\n[B]\nk=1\n", {{"B", {{"k", "1"}}}}},
        LineCase{"KeysAreCaseSensitive", "[A]\nk=1\nK=2\n", {{"A", {{"K", "2"}, {"k", "1"}}}}},
        LineCase{"OnlyOneCarriageReturnDropped", "[A]\nk=v\r\r\n", {{"A", {{"k", "v\r"}}}}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(IniReader, GetStringVectorCutsAtLineFeedsAndIgnoresBadLengths)
{
    std::string text = "a\r\nb\n\nc";
    std::vector<std::string> lines;
    // The carriage return goes with its line feed, and two line feeds in a row give an empty line.
    FileStorage::getStringVector(reinterpret_cast<unsigned char*>(&text[0]), static_cast<int>(text.size()), lines);
    EXPECT_THAT(lines, testing::ElementsAre("a", "b", "")) << "text after the last line feed is ignored";

    lines.clear();
    // The last argument makes the unfinished line "c" count, which getStringVector leaves out.
    IniFileReader::splitLines(reinterpret_cast<unsigned char*>(&text[0]), text.size(), lines, true);
    EXPECT_THAT(lines, testing::ElementsAre("a", "b", "", "c"));

    lines.clear();
    // The list was cleared just before, so it stays empty only if none of the three calls adds a
    // line.
    FileStorage::getStringVector(reinterpret_cast<unsigned char*>(&text[0]), 0, lines);
    FileStorage::getStringVector(reinterpret_cast<unsigned char*>(&text[0]), -1, lines);
    FileStorage::getStringVector(nullptr, 5, lines);
    EXPECT_TRUE(lines.empty());
}

TEST(IniReader, MalformedBytesNeverCrash)
{
    // Covers cut-off and lone byte order marks, odd byte counts, a surrogate at the very end, a
    // two-byte scrambled body and very long lines. "\xFF\xFE[\0" is three bytes long, as
    // construction stops at the zero; the 12-byte entry takes in the literal's closing zero to
    // complete its last unit.
    const std::vector<std::string> inputs = {
        "",
        "\xEF",
        "\xEF\xBB",
        "\xEF\xBB\xBF",
        "\xFF\xFE",
        "\xFE\xFF",
        "\xFF\xFE[\0",
        std::string("\xFE\xFF\0[\0A\0]\0\n\xD8", 12),
        std::string(128, 'a') + "\x01\x02",
        std::string(4096, '['),
        std::string(4096, '\n'),
        std::string(1000, '\0'),
        "[" + std::string(100000, 'x'),
        "[A]\n" + std::string(100000, '=') + "\n",
    };
    for (const std::string& bytes : inputs) {
        // Many inputs are not printable, so a failure is labelled with the input's size.
        SCOPED_TRACE(bytes.size());
        parse(bytes);
    }
}
