// Byte and word arrays: width conversions, in-place operations with their
// reports, the hexadecimal text form, the debug listing and the secure erase.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "qarray.h"
#include "stderr_capture.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;

// Reads hex digits; the third argument false is the text reading, while true takes each character
// as a byte (see RawReading). With the default BIG the bytes come out in written order; LITTLE
// reverses them, so B("0102", LITTLE) holds 02 01.
bytes B(const std::string& hex, endian_t e = BIG) { return bytes(hex, e, false); }

template <typename W>
qarray<W> words(std::vector<W> v, endian_t e) {
    // The count is narrowed to uint32_t, the width qarray sizes are kept in.
    return qarray<W>(v.data(), uint32_t(v.size()), e);
}

std::string sp(size_t n) { return std::string(n, ' '); }

// The same n and seed always give the same bytes; each byte is the low eight bits of one generator
// output.
bytes random_bytes(uint32_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    bytes a(n);
    for (auto& b : a) b = uint8_t(gen());
    return a;
}

// ---------------------------------------------------------------------------
// Conversions: each case gives the result's text (words most significant byte
// first), its tag and its element count.

struct ConvCase {
    const char* name;
    // Builds the array under test and returns described() of it, so a case that throws or writes a
    // wrong tag fails on the text alone.
    std::function<std::string()> run;
    std::string expect;
};

template <typename A>
std::string described(const A& a) {
    // Text, tag and element count joined by slashes: two u32 words tagged BIG that hold bytes
    // 01..08 give "0102030405060708/BIG/2".
    return a.to_string() + (a.get_endian() == BIG ? "/BIG/" : "/LITTLE/") + std::to_string(a.get_size());
}

TEST(QArrayConversion, Table) {
    const bytes b8 = B("0102030405060708");
    const auto w32 = words<uint32_t>({0x01020304, 0x05060708}, BIG);
    const auto d64 = words<uint64_t>({0x0102030405060708ull}, BIG);
    const auto two64 = words<uint64_t>({0x1122334455667788ull, 0x99AABBCCDDEEFF00ull}, BIG);
    // Across tags the bytes are read in reverse before being grouped: b8 to u32 under LITTLE gives
    // words 0x04030201 and 0x08070605, written "0403020108070605". A short last word is padded
    // with zero bytes at its low end: five bytes to u32 BIG give "0102030405000000", three under
    // LITTLE give "00030201".
    const std::vector<ConvCase> cases = {
        {"bytes to u32 same tag", [&] { return described(qarray<uint32_t>(b8, BIG)); },
         "0102030405060708/BIG/2"},
        {"bytes to u32 other tag", [&] { return described(qarray<uint32_t>(b8, LITTLE)); },
         "0403020108070605/LITTLE/2"},
        {"u32 to bytes same tag", [&] { return described(bytes(w32, BIG)); }, "0102030405060708/BIG/8"},
        {"u32 to bytes other tag", [&] { return described(bytes(w32, LITTLE)); },
         "0807060504030201/LITTLE/8"},
        {"bytes to u32 and back exchanges halves",
         [&] {
             // Tagged LITTLE, this holds words 0x04030201 and 0x08070605.
             qarray<uint32_t> w(b8, LITTLE);
             // Going back to BIG reverses the whole byte sequence 0403020108070605, which is why
             // the halves come out exchanged as 0506070801020304.
             return described(bytes(w, BIG));
         },
         "0506070801020304/BIG/8"},
        {"u64 to bytes same tag", [&] { return described(bytes(d64, BIG)); }, "0102030405060708/BIG/8"},
        {"u64 to bytes other tag", [&] { return described(bytes(d64, LITTLE)); },
         "0807060504030201/LITTLE/8"},
        {"u64 to u32 same tag", [&] { return described(qarray<uint32_t>(two64, BIG)); },
         "112233445566778899AABBCCDDEEFF00/BIG/4"},
        {"u64 to u32 other tag", [&] { return described(qarray<uint32_t>(two64, LITTLE)); },
         "4433221188776655CCBBAA9900FFEEDD/LITTLE/4"},
        {"bytes to u16 same tag", [&] { return described(qarray<uint16_t>(B("0A0B0C0D"), BIG)); },
         "0A0B0C0D/BIG/2"},
        {"bytes to u16 other tag", [&] { return described(qarray<uint16_t>(B("0A0B0C0D"), LITTLE)); },
         "0B0A0D0C/LITTLE/2"},
        {"bytes to u64", [&] { return described(qarray<uint64_t>(b8, BIG)); }, "0102030405060708/BIG/1"},
        {"u16 to bytes other tag",
         [&] {
             // The words 0A0B and 0C0D written BIG are 0A0B0C0D; to bytes under LITTLE the whole
             // sequence reverses to 0D0C0B0A, four elements.
             return described(bytes(words<uint16_t>({0x0A0B, 0x0C0D}, BIG), LITTLE));
         },
         "0D0C0B0A/LITTLE/4"},
        {"short last word filled from the top",
         [&] { return described(qarray<uint32_t>(B("0102030405"), BIG)); }, "0102030405000000/BIG/2"},
        {"short last word, other tag", [&] { return described(qarray<uint32_t>(B("010203"), LITTLE)); },
         "00030201/LITTLE/1"},
        {"empty bytes to words", [&] { return described(qarray<uint64_t>(bytes(), LITTLE)); }, "/LITTLE/0"},
        {"byte copy same tag", [&] { return described(bytes(b8, BIG)); }, "0102030405060708/BIG/8"},
        {"byte copy other tag reverses", [&] { return described(bytes(b8, LITTLE)); },
         "0807060504030201/LITTLE/8"},
        {"byte copy from LITTLE to BIG",
         [&] { return described(bytes(B("0102", LITTLE), BIG)); },  // read as 02 01, then reversed
         "0102/BIG/2"},
        {"u32 copy same tag", [&] { return described(qarray<uint32_t>(w32, BIG)); },
         "0102030405060708/BIG/2"},
        {"u32 copy other tag swaps words", [&] { return described(qarray<uint32_t>(w32, LITTLE)); },
         "0403020108070605/LITTLE/2"},
        {"u32 endian_swap",
         [&] {
             auto w = w32;
             // endian_swap reverses the bytes inside each word and leaves the tag as it was, so
             // the result stays BIG.
             w.endian_swap();
             return described(w);
         },
         "0403020108070605/BIG/2"},
        {"u64 endian_swap",
         [&] {
             auto d = d64;
             d.endian_swap();
             return described(d);
         },
         "0807060504030201/BIG/1"},
    };
    // The case name is streamed into the failure message so a failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expect) << c.name;
    // Sources are only read.
    EXPECT_EQ(described(b8), "0102030405060708/BIG/8");
    // The conversions above took these by const reference; their text, tag and count must be what
    // they were built with.
    EXPECT_EQ(described(w32), "0102030405060708/BIG/2");
    EXPECT_EQ(described(two64), "112233445566778899AABBCCDDEEFF00/BIG/2");
}

// ---------------------------------------------------------------------------
// Operations: the array after the call, what it returned and the exact report.

struct OpCase {
    const char* name;
    // Hex text of the starting bytes, in order; the loop below turns it into a LITTLE-tagged array
    // holding those bytes.
    std::string start;
    // Returns what the operation returned, or an empty array for operations that work in place.
    std::function<bytes(bytes&)> op;
    std::string after;
    std::string returned;
    // The exact standard-error text the call must print; empty when the call must stay silent.
    std::string report;
};

TEST(QArrayOperation, Table) {
    const bytes b = B("AABB");
    // For a size mismatch the array is 4 bytes long and the right operand b is 2, hence the two
    // sizes in each message.
    const std::string xor_msg =
        "In qarray ^=, this array and RHS are of different lengths\n size of THIS : 4\n size of RHS : 2\n";
    const std::string add_msg =
        "In qarray +=, this array and RHS are of different lengths\n size of THIS : 4\n size of RHS : 2\n";
    const std::string and_msg =
        "In qarray &=, this array and RHS are of different lengths\n size of THIS : 4\n size of RHS : 2\n";
    const std::string split_msg = "Number of elements requested in ::split() exceeds array length\n";
    // An operation that does nothing: it shows the harness itself keeps the start, prints nothing
    // and returns an empty BIG array.
    const auto none = [](bytes&) { return bytes(); };
    // Worked rows: xor 0F^AA=A5 and F0^BB=4B; add works bytewise with no carry, so FF+01=00 beside
    // 01+01=02; update at 6 on four bytes fills positions 4 and 5 with 00 before writing AABB,
    // giving eight bytes; extract(2, 0xFFFFFFFF) reports the sum 4294967297 without wrapping it to
    // 1 and returns nothing; insert of the array into itself at 1 gives 01, then 0102, then 02.
    const std::vector<OpCase> cases = {
        {"split 0", "01020304", [](bytes& a) { return a.split(0); }, "01020304", "", ""},
        {"split 1", "01020304", [](bytes& a) { return a.split(1); }, "020304", "01", ""},
        {"split all", "01020304", [](bytes& a) { return a.split(4); }, "", "01020304", ""},
        {"split too many", "01020304", [](bytes& a) { return a.split(5); }, "01020304", "", split_msg},
        {"extract middle", "01020304", [](bytes& a) { return a.extract(1, 2); }, "01020304", "0203", ""},
        {"extract at end, none", "01020304", [](bytes& a) { return a.extract(4, 0); }, "01020304", "", ""},
        {"extract beyond end", "01020304", [](bytes& a) { return a.extract(0, 5); }, "01020304", "",
         "Number of elements in ::extract() : 5 goes beyond the end of the array : 4\n IDX : 0\n ELE : 5\n"
         " DAT : 4 elements, contents not shown\n"},
        {"extract with wrapping sum", "01020304", [](bytes& a) { return a.extract(2, 0xFFFFFFFF); },
         "01020304", "",
         "Number of elements in ::extract() : 4294967297 goes beyond the end of the array : 4\n IDX : 2\n"
         " ELE : 4294967295\n DAT : 4 elements, contents not shown\n"},
        {"insert at 0 prepends", "0102", [&](bytes& a) { return a.insert(0, b), bytes(); }, "AABB0102", "",
         ""},
        {"insert at size appends", "0102", [&](bytes& a) { return a.insert(2, b), bytes(); }, "0102AABB", "",
         ""},
        {"insert inside", "0102", [&](bytes& a) { return a.insert(1, b), bytes(); }, "01AABB02", "", ""},
        {"insert itself", "0102", [](bytes& a) { return a.insert(1, a), bytes(); }, "01010202", "", ""},
        {"insert past end", "0102", [&](bytes& a) { return a.insert(3, b), bytes(); }, "0102", "",
         "Position in ::insert() : 3 goes beyond the end of the array : 2\n"},
        {"update inside", "01020304", [&](bytes& a) { return a.update(1, b), bytes(); }, "01AABB04", "", ""},
        {"update across end", "01020304", [&](bytes& a) { return a.update(3, b), bytes(); }, "010203AABB", "",
         ""},
        {"update past end fills zeros", "01020304", [&](bytes& a) { return a.update(6, b), bytes(); },
         "010203040000AABB", "", ""},
        {"update from itself", "0102", [](bytes& a) { return a.update(1, a), bytes(); }, "010102", "", ""},
        {"update with wrapping end", "0102", [&](bytes& a) { return a.update(0xFFFFFFFF, b), bytes(); },
         "0102", "", "In qarray::update(), the result would exceed 4294967295 elements\n"},
        {"append", "0102", [&](bytes& a) { return a.append(b), bytes(); }, "0102AABB", "", ""},
        {"append itself", "0102", [](bytes& a) { return a.append(a), bytes(); }, "01020102", "", ""},
        {"reverse", "010203", [](bytes& a) { return a.reverse(), bytes(); }, "030201", "", ""},
        {"xor", "0FF0", [&](bytes& a) { return a ^= b, bytes(); }, "A54B", "", ""},
        {"add without carry", "FF01", [](bytes& a) { return a += B("0101"), bytes(); }, "0002", "", ""},
        {"and", "0FF0", [&](bytes& a) { return a &= b, bytes(); }, "0AB0", "", ""},
        {"xor of empties", "", [](bytes& a) { return a ^= bytes(), bytes(); }, "", "", ""},
        {"xor size mismatch", "01020304", [&](bytes& a) { return a ^= b, bytes(); }, "01020304", "", xor_msg},
        {"add size mismatch", "01020304", [&](bytes& a) { return a += b, bytes(); }, "01020304", "", add_msg},
        {"and size mismatch", "01020304", [&](bytes& a) { return a &= b, bytes(); }, "01020304", "", and_msg},
        {"resize grows with zeros", "01", [](bytes& a) { return a.resize(3), bytes(); }, "010000", "", ""},
        {"resize shrinks", "010203", [](bytes& a) { return a.resize(1), bytes(); }, "01", "", ""},
        {"nothing", "01", none, "01", "", ""},
    };
    for (const auto& c : cases) {
        bytes a = B(c.start, LITTLE);
        a.reverse();  // read LITTLE and reversed: the start bytes in order, tagged LITTLE
        // Only what the operation prints is captured; the capture starts after the array is built.
        qvtest::stderr_capture captured;
        const bytes r = c.op(a);
        // The message is compared exactly, so refused calls must print their report and successful
        // calls must print nothing.
        EXPECT_EQ(captured.text(), c.report) << c.name;
        EXPECT_EQ(a.to_string(), c.after) << c.name;
        EXPECT_EQ(a.get_endian(), LITTLE) << c.name << ": operations keep the tag";
        EXPECT_EQ(r.to_string(), c.returned) << c.name;
        // Returned arrays are tagged BIG even when cut from a LITTLE array.
        EXPECT_EQ(r.get_endian(), BIG) << c.name;
    }
    EXPECT_EQ(b.to_string(), "AABB");  // the other operand is only read
}

TEST(QArrayOperation, WordOperations) {
    auto w = words<uint32_t>({0x01020304}, BIG);
    // The appended word is FFFFFFFF under either tag, so the result does not depend on how the tag
    // is handled.
    w.append(words<uint32_t>({0xFFFFFFFF}, LITTLE));
    EXPECT_EQ(w.to_string(), "01020304FFFFFFFF");
    // Each element is added separately: 0x01020304+1 = 0x01020305, and 0xFFFFFFFF+1 wraps to 0
    // with no carry into the word before it.
    w += words<uint32_t>({1, 1}, BIG);  // modulo 2^32 per element
    EXPECT_EQ(w.to_string(), "0102030500000000");
    EXPECT_EQ(w.get_endian(), BIG);
}

TEST(QArrayAccess, Basics) {
    const uint8_t raw[] = {1, 2, 3};
    // The three bytes are copied in as given; the LITTLE tag does not reverse them, as the text
    // 017F03 below shows.
    bytes a(raw, 3, LITTLE);
    EXPECT_EQ(a.get_size(), 3u);
    EXPECT_EQ(a.get_endian(), LITTLE);
    a[1] = 0x7F;
    EXPECT_EQ(a.to_string(), "017F03");
    EXPECT_NE(a.get_ptr(), raw);  // arrays own their elements
    // Indexing is checked: one past the end throws, and so does any index into an empty array.
    EXPECT_THROW(a[3], std::out_of_range);
    EXPECT_THROW(bytes()[0], std::out_of_range);
    EXPECT_EQ(bytes(raw, 0, BIG).get_size(), 0u);
    // A null source gives an empty array even with a nonzero count.
    EXPECT_EQ(bytes(nullptr, 5, BIG).get_size(), 0u);
    // A default-built array is tagged BIG.
    EXPECT_EQ(bytes().get_endian(), BIG);
    bytes copy = a;
    copy[0] = 0;
    EXPECT_EQ(a[0], 1);  // copies never share storage
}

// ---------------------------------------------------------------------------
// Text form

TEST(QArrayText, WrittenForms) {
    bytes b20(20);
    // Bytes 00 to 13 hex, so each position is visible in the expected text.
    for (uint32_t i = 0; i < 20; ++i) b20[i] = uint8_t(i);
    EXPECT_EQ(b20.to_string(true, 5, true),
              "\n" + sp(6) + "00010203_04050607_08090A0B_0C0D0E0F\n" + sp(6) + "10111213\n" + sp(5));
    // With the first argument false the plain digits come out whatever the other two arguments
    // are, as the next line confirms.
    EXPECT_EQ(b20.to_string(false, 0, false), "000102030405060708090A0B0C0D0E0F10111213");
    EXPECT_EQ(b20.to_string(false, 10, true), "000102030405060708090A0B0C0D0E0F10111213");
    // Bracketed form: "[" follows an indent of exactly indent spaces, later lines take indent+1,
    // and the end is "]" and a newline with no trailing spaces.
    EXPECT_EQ(b20.to_string(true, 2, false),
              "\n  [00010203_04050607_08090A0B_0C0D0E0F\n" + sp(3) + "10111213]\n");
    EXPECT_EQ(bytes().to_string(true, 5, true), "\n" + sp(6) + "\n" + sp(5));
    EXPECT_EQ(bytes().to_string(true, 3, false), "\n   []\n");
    EXPECT_EQ(bytes().to_string(), "");
    EXPECT_EQ(B("ABCDEF").to_string(true, -4, true), "\n ABCDEF\n" + sp(5));  // a negative indent is 0
    EXPECT_EQ(B("00010203").to_string(true, 0, true), "\n 00010203\n" + sp(5));
    // Byte five starts a new group of four, so it follows an "_".
    EXPECT_EQ(B("0001020304").to_string(true, 0, true), "\n 00010203_04\n" + sp(5));
    // Seventeen bytes: the seventeenth starts a second line instead of taking an "_".
    EXPECT_EQ(B("000102030405060708090A0B0C0D0E0F10").to_string(true, 0, true),
              "\n 00010203_04050607_08090A0B_0C0D0E0F\n 10\n" + sp(5));

    // Word arrays are written as their bytes, each word most significant first.
    const auto w = words<uint32_t>({0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F, 0xDEADBEEF}, LITTLE);
    // Although tagged LITTLE, each word is written most significant byte first, so the text
    // matches the twenty-byte array above apart from the last word.
    EXPECT_EQ(w.to_string(true, 5, true),
              "\n" + sp(6) + "00010203_04050607_08090A0B_0C0D0E0F\n" + sp(6) + "DEADBEEF\n" + sp(5));
    EXPECT_EQ(words<uint64_t>({0x0102030405060708ull}, BIG).to_string(), "0102030405060708");
}

// Every length over several lines against the form spelled out byte by byte,
// and appending leaves what the string held in front.
TEST(QArrayText, FormattedTextOfEveryLengthAndAppended) {
    // A fixed seed keeps the random contents the same from run to run.
    std::mt19937 rng(16);
    const char* digits = "0123456789ABCDEF";
    // Lengths 0 to 70 reach a fifth line and hit every position of a group and of a line.
    for (uint32_t n = 0; n <= 70; ++n) {
        bytes a(n);
        for (auto& b : a) b = uint8_t(rng());
        for (bool wrap : {true, false}) {
            const int indent = 5;
            // Unbracketed forms indent by one more space than bracketed ones, and only bracketed
            // forms open with "[".
            std::string expect = "\n" + sp(wrap ? 1 + indent : indent) + (wrap ? "" : "[");
            for (uint32_t i = 0; i < n; ++i) {
                expect += digits[a[i] >> 4];
                expect += digits[a[i] & 15];
                // A line break after each sixteenth byte takes the place of the "_" there, and
                // neither comes after the last byte.
                if (i + 1 < n && (i + 1) % 16 == 0)
                    expect += "\n" + sp(1 + indent);
                else if (i + 1 < n && (i + 1) % 4 == 0)
                    expect += "_";
            }
            expect += wrap ? "\n" + sp(5) : "]\n";
            EXPECT_EQ(a.to_string(true, indent, wrap), expect) << n;
            std::string held = "<data>";
            // append_string writes the same form after whatever the string already holds, without
            // clearing it.
            a.append_string(held, true, indent, wrap);
            EXPECT_EQ(held, "<data>" + expect) << n;
        }
    }
}

TEST(QArrayText, ReaderAccepts) {
    const struct {
        // Input text for the reader, as the third argument false reads it.
        std::string text;
        endian_t e;
        // The bytes expected back, written in the order to_string gives them.
        std::string bytes;
    } cases[] = {
        {"0a1B", BIG, "0A1B"},
        {"0A1b", BIG, "0A1B"},
        {"0A 1B", BIG, "0A1B"},
        {"0A_1B", BIG, "0A1B"},
        {"0A+1B", BIG, "0A1B"},
        {"0A\n1B", BIG, "0A1B"},
        {"\t0\r\vA\f\b1B ", BIG, "0A1B"},
        {"0 A", BIG, "0A"},  // separators may split a pair
        {"0102", BIG, "0102"},
        {"0102", LITTLE, "0201"},
        {"01_0203", LITTLE, "030201"},
        {"", BIG, ""},
        {" _+\n", LITTLE, ""},
    };
    // Each accepted text must be read silently, give the expected bytes and keep the requested
    // tag.
    for (const auto& c : cases) {
        qvtest::stderr_capture captured;
        const bytes a(c.text, c.e, false);
        EXPECT_EQ(captured.text(), "") << c.text;
        EXPECT_EQ(a.to_string(), c.bytes) << c.text;
        EXPECT_EQ(a.get_endian(), c.e) << c.text;
    }
}

TEST(QArrayText, ReaderRefuses) {
    // The odd-count message lists the digits with the separators removed: "0A 1_B+C" is reported
    // as 0A1BC.
    const std::string odd =
        "In qarray::constr_string(), strings must be an even number of HEX digits, found :\n";
    const std::string first = "In qarray::constr_string(), non-HEX character in string : ";
    // The "+1" message is for a bad second character of a pair, as in "0x0A", where the x follows
    // the 0.
    const std::string second = "In qarray::constr_string(), non-HEX character in string+1 : ";
    const struct {
        std::string text;
        std::string report;
    } cases[] = {
        {"0A1", odd + "0A1\n"},          {"0A 1_B+C", odd + "0A1BC\n"}, {"0x0A", second + "x\n"},
        {"G0", first + "G\n"},           {"0A0BZZ", first + "Z\n"},  // bytes read before are dropped
        {"[0A]", first + "[\n"},         {"0x0", odd + "0x0\n"},     // the count is checked before the digits
        {"\n  [0A0B]\n", first + "[\n"},
    };
    // Every refused text leaves an empty array that still carries the requested tag.
    for (const auto& c : cases) {
        qvtest::stderr_capture captured;
        const bytes a(c.text, LITTLE, false);
        EXPECT_EQ(captured.text(), c.report) << c.text;
        EXPECT_EQ(a.get_size(), 0u) << c.text;
        EXPECT_EQ(a.get_endian(), LITTLE) << c.text;
    }
}

TEST(QArrayText, RawReading) {
    // Raw reading: each character becomes its own code, 'A'=41 and 'B'=42, and a LITTLE tag does
    // not reverse them.
    const bytes a(std::string("AB", 2), LITTLE, true);
    EXPECT_EQ(a.to_string(), "4142");
    EXPECT_EQ(a.get_endian(), LITTLE);
    // The std::string is built with length 4, so the embedded NUL is kept as byte 00.
    EXPECT_EQ(bytes(std::string("x \0_", 4), BIG, true).to_string(), "7820005F");
    const qarray<char> c(std::string("hi"), BIG, true);
    EXPECT_EQ(c.get_size(), 2u);
    EXPECT_EQ(c[1], 'i');
}

// The validity check agrees with the text reader: a text it calls whole is
// read without a complaint, any other is refused with one.
TEST(QArrayText, WholeTextsAreThoseTheReaderTakesWithoutComplaint) {
    // Texts on both sides: "\t" is all separator and whole, "ABC" and "12 3" have an odd digit
    // count, "0G", "x" and "0x12" hold a non-hex character.
    for (const char* text : {"", "00", "0a1B", "0 0", "12_34+56", "\t", "ABC", "0G", "x", "0x12", "12 3"}) {
        const std::string err = qvtest::stderr_of([&] { bytes(std::string(text), BIG, false); });
        // The check must say "whole" exactly when the reader printed nothing for the same text.
        EXPECT_EQ(Quorvex::hex_text_whole(text), err.empty()) << "\"" << text << "\": " << err;
    }
}

TEST(QArrayText, RoundTrips) {
    // Lengths around the four-byte group and the sixteen-byte line, plus two large ones.
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 1000u, 4099u}) {
        const bytes a = random_bytes(n, n + 7);
        for (int indent : {0, 5, 10}) {
            // Newlines, spaces and "_" are separators to the reader, so every formatted
            // unbracketed form reads back to the same bytes.
            EXPECT_EQ(B(a.to_string(true, indent, true)), a) << n << " formatted, indent " << indent;
        }
        EXPECT_EQ(B(a.to_string()), a) << n << " plain";
        // Plain text read under LITTLE comes out reversed, which is the same array as converting a
        // to LITTLE.
        EXPECT_EQ(bytes(a.to_string(), LITTLE, false), bytes(a, LITTLE)) << n << " plain, LITTLE";
        if (n > 0) {
            const std::string err = qvtest::stderr_of([&] {
                EXPECT_EQ(B(a.to_string(true, 5, false)).get_size(), 0u) << n << " bracketed form is refused";
            });
            // Leading whitespace is skipped, so "[" is the first character refused and the
            // first-character message names it.
            EXPECT_EQ(err, "In qarray::constr_string(), non-HEX character in string : [\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Debug listing

std::string title() { return sp(24) + "ACTUAL" + sp(32) + "EXPECT" + sp(17); }
// Seventy-three dashes: two 35-character hex rows plus the three-space gap between them.
std::string rule() { return std::string(73, '-'); }

TEST(QArrayDebug, Golden) {
    bytes a16(16), a24(24);
    for (uint32_t i = 0; i < 24; ++i) {
        if (i < 16) a16[i] = uint8_t(i);
        a24[i] = uint8_t(i);
    }
    // x24 differs only at byte 20, which is in the second row.
    bytes x24 = a24;
    x24[20] = 0xFF;

    // debug(expect, indent) opens with indent spaces and a newline; the title line is not
    // indented, and the rule and each row are. Each row is actual, three spaces, then expected;
    // equal rows get no marker.
    EXPECT_EQ(a16.debug(a16, 2),
              "  \n" + title() + "\n  " + rule() + "\n  " +
                  "00010203_04050607_08090A0B_0C0D0E0F   00010203_04050607_08090A0B_0C0D0E0F\n");

    // A short last row is padded to the full 35-character width, here 17 characters plus 18 spaces
    // after the gap and after the expected text, and "  <-- MISMATCH" ends any row with a
    // differing byte.
    EXPECT_EQ(a24.debug(x24, 10),
              sp(10) + "\n" + title() + "\n" + sp(10) + rule() + "\n" + sp(10) +
                  "00010203_04050607_08090A0B_0C0D0E0F   00010203_04050607_08090A0B_0C0D0E0F\n" + sp(10) +
                  "10111213_14151617   " + sp(18) + "10111213_FF151617" + sp(18) + "  <-- MISMATCH\n");

    // A difference in the first row only; the last row is full.
    bytes y = a24.extract(0, 16);
    // The first byte of the expected data now differs, so only the first of the two rows is
    // marked.
    y[0] = 0xEE;
    bytes a32 = a16, x32 = y;
    a32.append(a16);
    x32.append(a16);
    EXPECT_EQ(a32.debug(x32, 0),
              "\n" + title() + "\n" + rule() + "\n" +
                  "00010203_04050607_08090A0B_0C0D0E0F   EE010203_04050607_08090A0B_0C0D0E0F"
                  "  <-- MISMATCH\n" +
                  "00010203_04050607_08090A0B_0C0D0E0F   00010203_04050607_08090A0B_0C0D0E0F\n");

    // Expect shorter than the actual data: missing positions show "--" and mismatch.
    EXPECT_EQ(B("0102030405").debug(B("010203"), 0), "\n" + title() + "\n" + rule() + "\n" +
                                                         "01020304_05   " + sp(24) + "010203--_--" + sp(24) +
                                                         "  <-- MISMATCH\n");
    // Expect longer: only the actual positions are listed.
    EXPECT_EQ(B("0102").debug(B("010203"), 0),
              "\n" + title() + "\n" + rule() + "\n" + "0102   " + sp(31) + "0102" + sp(31) + "\n");
    // Nothing received: the header alone.
    EXPECT_EQ(bytes().debug(B("01"), 4), sp(4) + "\n" + title() + "\n" + sp(4) + rule() + "\n" + sp(4));
}

// ---------------------------------------------------------------------------
// Secure erase

TEST(QArraySerase, EmptiesAndKeepsTag) {
    // Includes 0 and sizes that are not whole groups of four.
    for (uint32_t n : {0u, 1u, 2u, 3u, 32u, 1500u}) {
        bytes a = random_bytes(n, n);
        // The tag is set to LITTLE first, so the checks below show serase keeps a tag that differs
        // from the default.
        a.set_endian(LITTLE);
        a.serase();
        EXPECT_EQ(a.get_size(), 0u) << n;
        EXPECT_EQ(a.get_endian(), LITTLE) << n;
    }
    auto w = words<uint64_t>({1, 2, 3}, LITTLE);
    w.serase();
    EXPECT_EQ(w.get_size(), 0u);
    EXPECT_EQ(w.get_endian(), LITTLE);
    bytes b = B("0102");
    b.serase();
    b.append(B("03"));  // usable afterwards
    EXPECT_EQ(b.to_string(), "03");
}

// Each thread seeds its arrays with t*1000+i, so no two threads draw from the same seed; a failing
// ASSERT returns only from that thread's lambda.
TEST(QArraySerase, ConcurrentThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (uint32_t i = 0; i < 200; ++i) {
                bytes a = random_bytes(16 + i % 48, t * 1000 + i);
                a.serase();
                ASSERT_EQ(a.get_size(), 0u);
            }
        });
    }
    // Every thread is joined before the test returns, so none outlives the arrays or the test.
    for (auto& th : threads) th.join();
}

}  // namespace
