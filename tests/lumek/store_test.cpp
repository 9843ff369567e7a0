// The compiled-model store: appends and overwrites against a shadow model,
// the record layout, the limits, cutting back the code and the pooling of
// literals and names.
#include "lumek/lumek.hpp"
#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvona;

namespace {

// An empty compiled model, as the compile entry starts it.
struct Store {
    // Capacities of the integer and real arrays; the used lengths LIWAU and LWAU must never pass
    // them.
    int LIWA, LWA;
    std::vector<int> iwa;
    std::vector<double> wa;
    // The integer array starts with a 15-word header whose word k counts the entries of kind k, so
    // an empty model uses 15 integer words and no reals.
    int LIWAU = 15, LWAU = 0, IERR = 0;
    // Section offsets that the store routines keep up to date; expect_matches checks them against
    // offsets recomputed from the header counts.
    SECTION_OFFSETS OFFS;
    explicit Store(int liwa = 4000, int lwa = 4000) : LIWA(liwa), LWA(lwa), iwa(liwa, 0), wa(lwa, 0.0) {}
    int* IWA() { return iwa.data(); }
    double* WA() { return wa.data(); }
    // One-based header access: H(k) is the count of kind k.
    int& H(int k) { return iwa[k - 1]; }

    // Position 0 appends; a position from 1 to the count overwrites that entry. Integer kinds take
    // ival, the real kinds 6, 8 and 11 take rval.
    void put1(int k, int pos, int ival, double rval = 0.0)
    {
        PUT1(ival, rval, k, pos, LIWA, LIWAU, IWA(), LWA, LWAU, WA(), OFFS, IERR);
    }
    // The record routine is chosen by width: 3 for kind 7, 4 for kinds 3 and 5, 5 for kind 1, 7
    // for kind 9. Any other size fails the test.
    void put_rec(int k, int pos, const std::vector<int>& rec)
    {
        switch (rec.size()) {
        case 3: PUT3(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        case 4: PUT4(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        case 5: PUT5(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        case 7: PUT7(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        default: FAIL();
        }
    }
    // Field 0 reads a single-word entry; record kinds are read with fields 1 to their width.
    int get(int k, int rec, int field = 0) { return GETIWA(k, rec, field, IWA(), LIWA, OFFS); }
    double getr(int k, int rec) { return GETWA(k, rec, WA(), LWA, OFFS); }
};

// Record width of each record kind; 0 marks kinds that hold single integers or reals.
int width_of(int k)
{
    switch (k) {
    case 1: return 5;
    case 3: return 4;
    case 5: return 4;
    case 7: return 3;
    case 9: return 7;
    default: return 0;
    }
}

// What the store should hold, kept in plain vectors.
struct Shadow {
    // Indexed directly by kind, so slot 0 and the unused kinds stay empty.
    std::vector<std::vector<int>> records[16];
    std::vector<int> words[16];
    std::vector<double> reals[16];
};

// The comparison covers cached against recomputed offsets, both used lengths, every record through
// GETIWA and through its raw address, every word and real, and the zeroed tail of both arrays.
void expect_matches(Store& s, Shadow& sh, const std::string& where)
{
    SCOPED_TRACE(where);
    SECTION_OFFSETS fresh;
    section_offsets(s.IWA(), fresh);
    for (int k = 1; k <= 15; ++k)
        if (k != kind::MODEL_FUNCTIONS) {
            // The MODEL_FUNCTIONS offset is left out of this comparison.
            ASSERT_EQ(s.OFFS(k), fresh(k)) << "offset " << k;
        }
    // Kind 15 is the last integer section, so the used length is its start plus its count.
    ASSERT_EQ(s.LIWAU, s.OFFS(15) + s.H(15));
    // The real array holds kinds 6, 8 and 11 back to back and nothing else.
    ASSERT_EQ(s.LWAU, s.H(6) + s.H(8) + s.H(11));
    for (int k : {1, 3, 5, 7, 9}) {
        const auto& recs = sh.records[k];
        ASSERT_EQ(s.H(k), static_cast<int>(recs.size())) << "count " << k;
        int n = s.H(k);
        for (int r = 1; r <= n; ++r)
            for (int f = 1; f <= width_of(k); ++f) {
                ASSERT_EQ(s.get(k, r, f), recs[r - 1][f - 1]) << "kind " << k << " record " << r << " field " << f;
                // Records are stored field by field: field f of record r among n lies at OFFS(k) +
                // (f-1)*n + r-1. For n = 2 that gives field 1 of both records, then field 2 of
                // both, and so on.
                ASSERT_EQ(s.iwa[s.OFFS(k) + (f - 1) * n + r - 1], recs[r - 1][f - 1]);
            }
    }
    for (int k : {2, 4, 14, 15}) {
        ASSERT_EQ(s.H(k), static_cast<int>(sh.words[k].size())) << "count " << k;
        for (int i = 1; i <= s.H(k); ++i) ASSERT_EQ(s.get(k, i), sh.words[k][i - 1]) << "kind " << k << " entry " << i;
    }
    for (int k : {6, 8, 11}) {
        ASSERT_EQ(s.H(k), static_cast<int>(sh.reals[k].size())) << "count " << k;
        for (int i = 1; i <= s.H(k); ++i) ASSERT_EQ(s.getr(k, i), sh.reals[k][i - 1]) << "kind " << k << " entry " << i;
    }
    // Nothing lies beyond the used words.
    for (int i = s.LIWAU + 1; i <= s.LIWA; ++i) ASSERT_EQ(s.iwa[i - 1], 0) << "integer word " << i;
    for (int i = s.LWAU + 1; i <= s.LWA; ++i) ASSERT_EQ(s.wa[i - 1], 0.0) << "real word " << i;
}

// A fixed seed makes the 400 steps repeatable. When entries exist, about one step in three
// overwrites a random one, otherwise the step appends. Every stored value is new, so a word put in
// the wrong place cannot match by chance. The full comparison runs after each step.
TEST(Store, RandomAppendsAndOverwritesMatchAShadowModel)
{
    Store s(6000, 2000);
    Shadow sh;
    std::mt19937 rng(12345);
    const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14, 15};
    int value = 1;
    for (int step = 1; step <= 400; ++step) {
        const int k = kinds[rng() % std::size(kinds)];
        const int w = width_of(k);
        const bool overwrite = rng() % 3 == 0;
        const std::string where = "step " + std::to_string(step) + " kind " + std::to_string(k);
        if (w > 0) {
            std::vector<int> rec(w);
            for (int& f : rec) f = value++;
            auto& recs = sh.records[k];
            // Position 1 to size, or 0 to append.
            int pos = overwrite && !recs.empty() ? 1 + static_cast<int>(rng() % recs.size()) : 0;
            s.put_rec(k, pos, rec);
            if (pos > 0) recs[pos - 1] = rec;
            else recs.push_back(rec);
        } else if (k == 6 || k == 8 || k == 11) {
            auto& v = sh.reals[k];
            int pos = overwrite && !v.empty() ? 1 + static_cast<int>(rng() % v.size()) : 0;
            // Halves of increasing integers give reals that are distinct and exact.
            double x = 0.5 * value++;
            s.put1(k, pos, 0, x);
            if (pos > 0) v[pos - 1] = x;
            else v.push_back(x);
        } else {
            auto& v = sh.words[k];
            int pos = overwrite && !v.empty() ? 1 + static_cast<int>(rng() % v.size()) : 0;
            int x = value++;
            s.put1(k, pos, x);
            if (pos > 0) v[pos - 1] = x;
            else v.push_back(x);
        }
        ASSERT_EQ(s.IERR, 0) << where;
        expect_matches(s, sh, where);
    }
}

// Worked layout: with one record the table is its five words at iwa[15..19], and the member
// follows at 20. With two records the table takes ten words field by field, so the member moves to
// 25 and the code word to 26, and LIWAU becomes 15 + 10 + 2 = 27.
TEST(Store, SecondRecordReLaysTheTableAndMovesWhatFollows)
{
    Store s;
    s.put1(kind::SET_MEMBERS, 0, 41);
    s.put1(kind::CODE, 0, 77);
    s.put_rec(kind::INDEX_SETS, 0, {1, 2, 3, 4, 5});
    ASSERT_EQ(s.IERR, 0);
    // The first record is contiguous, right after the header.
    for (int f = 1; f <= 5; ++f) EXPECT_EQ(s.iwa[15 + f - 1], f);
    EXPECT_EQ(s.iwa[20], 41);
    s.put_rec(kind::INDEX_SETS, 0, {6, 7, 8, 9, 10});
    ASSERT_EQ(s.IERR, 0);
    // Field by field: 1 6 2 7 3 8 4 9 5 10, then the member and the code word,
    // each moved up by the record width.
    const int expect[] = {1, 6, 2, 7, 3, 8, 4, 9, 5, 10, 41, 77};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s.iwa[15 + i], expect[i]) << i;
    EXPECT_EQ(s.OFFS(2), 25);
    EXPECT_EQ(s.OFFS(14), 26);
    EXPECT_EQ(s.LIWAU, 27);
}

// With a single record, field 3 comes back as 7 whether the record number is 0, 1 or 2.
TEST(Store, GetiwaOnASingleRecordIgnoresTheRecordNumber)
{
    Store s;
    s.put_rec(kind::VARIABLES, 0, {0, 3, 7});
    for (int irec : {0, 1, 2}) EXPECT_EQ(s.get(kind::VARIABLES, irec, 3), 7) << irec;
}

// Two entries exist, so position 2 may be overwritten but position 3, one past the count, may not.
TEST(Store, OverwritePositionsAndRefusedKinds)
{
    Store s;
    s.put1(kind::INT_POOL, 0, 5);
    s.put1(kind::INT_POOL, 0, 6);
    s.put1(kind::INT_POOL, 2, 60);
    EXPECT_EQ(s.IERR, 0);
    EXPECT_EQ(s.get(kind::INT_POOL, 2), 60);

    struct Case {
        int kind, pos;
    };
    // Position beyond the count, negative, or a kind PUT1 does not take.
    for (Case c : {Case{kind::INT_POOL, 3}, Case{kind::INT_POOL, -1}, Case{kind::CODE, 1}, Case{1, 0}, Case{3, 0},
                   Case{5, 0}, Case{7, 0}, Case{9, 0}, Case{10, 0}, Case{12, 0}, Case{13, 0}, Case{0, 0},
                   Case{16, 0}}) {
        // The snapshot proves that a refused call writes nothing and leaves both used lengths
        // alone.
        std::vector<int> before = s.iwa;
        int liwau = s.LIWAU, lwau = s.LWAU;
        s.IERR = 0;
        s.put1(c.kind, c.pos, 9, 9.0);
        EXPECT_EQ(s.IERR, 34) << "kind " << c.kind << " pos " << c.pos;
        EXPECT_EQ(s.iwa, before);
        EXPECT_EQ(s.LIWAU, liwau);
        EXPECT_EQ(s.LWAU, lwau);
    }
    // Record routines take only their own kinds.
    const int rec[7] = {};
    s.IERR = 0;
    PUT3(rec, 9, 0, s.LIWA, s.LIWAU, s.IWA(), s.OFFS, s.IERR);
    EXPECT_EQ(s.IERR, 34);
    s.IERR = 0;
    PUT4(rec, 7, 0, s.LIWA, s.LIWAU, s.IWA(), s.OFFS, s.IERR);
    EXPECT_EQ(s.IERR, 34);
    s.IERR = 0;
    PUT5(rec, 3, 0, s.LIWA, s.LIWAU, s.IWA(), s.OFFS, s.IERR);
    EXPECT_EQ(s.IERR, 34);
    s.IERR = 0;
    PUT7(rec, 1, 0, s.LIWA, s.LIWAU, s.IWA(), s.OFFS, s.IERR);
    EXPECT_EQ(s.IERR, 34);
    s.IERR = 0;
    // Overwriting record 1 is refused while the kind still has no records.
    s.put_rec(kind::VARIABLES, 1, {1, 2, 3}); // no record yet
    EXPECT_EQ(s.IERR, 34);
}

// 15 header words plus 5 cells fill the 20-word array exactly, and the next word fails with error
// 32.
TEST(Store, TheArrayMayFillExactlyAndNotOneWordMore)
{
    Store s(20, 3);
    for (int i = 1; i <= 5; ++i) s.put1(kind::CELLS, 0, i);
    ASSERT_EQ(s.IERR, 0);
    EXPECT_EQ(s.LIWAU, 20);
    s.put1(kind::CODE, 0, 99);
    EXPECT_EQ(s.IERR, 32);
    // The count and used length have grown; nothing was moved or stored.
    EXPECT_EQ(s.H(kind::CODE), 1);
    // The failed append still counted its word, so LIWAU reads one past LIWA.
    EXPECT_EQ(s.LIWAU, 21);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.iwa[15 + i - 1], i);

    // Two real slots: the real pool and kind X fill them, and a third real fails with nothing
    // overwritten.
    Store r(100, 2);
    r.put1(kind::REAL_POOL, 0, 0, 1.5);
    r.put1(kind::X, 0, 0, 2.5);
    ASSERT_EQ(r.IERR, 0);
    r.put1(kind::F, 0, 0, 3.5);
    EXPECT_EQ(r.IERR, 32);
    EXPECT_EQ(r.wa[0], 1.5);
    EXPECT_EQ(r.wa[1], 2.5);

    // One three-word record needs 18 words; a second would need 21, so it fails and the first
    // stays.
    Store t(18, 1);
    t.put_rec(kind::VARIABLES, 0, {1, 2, 3});
    ASSERT_EQ(t.IERR, 0);
    t.put_rec(kind::VARIABLES, 0, {4, 5, 6});
    EXPECT_EQ(t.IERR, 32);
    EXPECT_EQ(t.iwa[15], 1);
}

// UNVPF keeps the first n code words, moves the cells down to start right after them and zeroes
// the freed words. Six code words cut to two leave the cells at code_start+2, LIWAU at
// code_start+5 and four zero words behind.
TEST(Store, UnvpfCutsTheCodeAndMovesTheCellsDown)
{
    Store s;
    for (int i = 1; i <= 6; ++i) s.put1(kind::CODE, 0, 100 + i);
    for (int i = 1; i <= 3; ++i) s.put1(kind::CELLS, 0, i);
    const int code_start = s.OFFS(kind::CODE);
    UNVPF(2, s.LIWA, s.LIWAU, s.IWA(), s.OFFS);
    EXPECT_EQ(s.H(kind::CODE), 2);
    EXPECT_EQ(s.OFFS(kind::CELLS), code_start + 2);
    EXPECT_EQ(s.LIWAU, code_start + 5);
    const int expect[] = {101, 102, 1, 2, 3, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.iwa[code_start + i], expect[i]) << i;
    UNVPF(2, s.LIWA, s.LIWAU, s.IWA(), s.OFFS); // no change
    EXPECT_EQ(s.LIWAU, code_start + 5);
    // Cutting to no code puts the cells at code_start, so the word at code_start+3, beyond them,
    // becomes zero.
    UNVPF(0, s.LIWA, s.LIWAU, s.IWA(), s.OFFS);
    EXPECT_EQ(s.get(kind::CELLS, 1), 1);
    EXPECT_EQ(s.iwa[code_start + 3], 0);
}

// Name table of MAXNAM blank-padded names with a kind and a reference for each; n is the count in
// use.
struct Names {
    NameText names[MAXNAM];
    int kinds[MAXNAM] = {};
    int refs[MAXNAM] = {};
    int n = 0;
};

// Returns the entry's index in its pool or name table, or 0 with IERR set.
int insert(Store& s, Names& nm, const std::string& text, int type)
{
    return INSERT(text.data(), static_cast<int>(text.size()), type, s.LIWA, s.LIWAU, s.IWA(), s.LWA, s.LWAU, s.WA(),
                  s.OFFS, MAXNAM, nm.names, nm.kinds, nm.refs, nm.n, s.IERR);
}

// Literals are pooled by value, not by spelling: "007" and "7" share entry 1, "1.5D0" and "15.D-1"
// share 1.5, and "12.D5" and "12.0D5" share 1.2e6.
TEST(Store, InsertPoolsEqualLiteralsOnce)
{
    Store s;
    auto nm = std::make_unique<Names>();
    EXPECT_EQ(insert(s, *nm, "007", tok::INUM), 1);
    EXPECT_EQ(insert(s, *nm, "12", tok::INUM), 2);
    EXPECT_EQ(insert(s, *nm, "7", tok::INUM), 1);
    EXPECT_EQ(s.get(kind::INT_POOL, 1), 7);
    EXPECT_EQ(insert(s, *nm, "1.5D0", tok::RNUM), 1);
    EXPECT_EQ(insert(s, *nm, "15.D-1", tok::RNUM), 1);
    EXPECT_EQ(insert(s, *nm, "12.D5", tok::RNUM), 2);
    EXPECT_EQ(insert(s, *nm, "12.0D5", tok::RNUM), 2);
    EXPECT_EQ(insert(s, *nm, ".5D0", tok::RNUM), 3);
    EXPECT_EQ(insert(s, *nm, "3.", tok::RNUM), 4);
    EXPECT_EQ(s.getr(kind::REAL_POOL, 2), 1.2e6);
    EXPECT_EQ(s.getr(kind::REAL_POOL, 4), 3.0);
    // A value far below the double range reads as 0.
    EXPECT_EQ(insert(s, *nm, "1.D-999", tok::RNUM), 5);
    EXPECT_EQ(s.getr(kind::REAL_POOL, 5), 0.0);
    EXPECT_EQ(s.IERR, 0);
    EXPECT_EQ(s.H(kind::INT_POOL), 2);
    EXPECT_EQ(s.H(kind::REAL_POOL), 5);
    // The real pool search covers data entries too (a variable's value does not count).
    s.put1(kind::REAL_POOL, 0, 0, 42.0);
    s.put1(kind::X, 0, 0, 43.0);
    EXPECT_EQ(insert(s, *nm, "42.D0", tok::RNUM), 6);
    EXPECT_EQ(insert(s, *nm, "43.D0", tok::RNUM), 7);
}

TEST(Store, InsertRefusesUnreadableLiteralsAndUnknownTypes)
{
    struct Case {
        const char* text;
        int type, code;
    };
    // Integers beyond 2147483647 or with stray characters give error 22. Malformed or overflowing
    // reals give 23, unlike the underflow above, which reads as 0. On a failure neither pool
    // grows.
    const Case cases[] = {
        {"99999999999", tok::INUM, 22}, {"2147483648", tok::INUM, 22}, {"1X", tok::INUM, 22},
        {"12.D", tok::RNUM, 23},        {"1.D+", tok::RNUM, 23},       {"1.D999", tok::RNUM, 23},
        {"1.2.3", tok::RNUM, 23},       {"D5", tok::RNUM, 23},
    };
    for (const Case& c : cases) {
        Store s;
        auto nm = std::make_unique<Names>();
        EXPECT_EQ(insert(s, *nm, c.text, c.type), 0) << c.text;
        EXPECT_EQ(s.IERR, c.code) << c.text;
        EXPECT_EQ(s.H(kind::INT_POOL) + s.H(kind::REAL_POOL), 0) << c.text;
    }
    Store s;
    auto nm = std::make_unique<Names>();
    EXPECT_EQ(insert(s, *nm, "2147483647", tok::INUM), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(insert(s, *nm, "X", 999), 0);
    // The console unit is flushed so that its text reaches the captured stdout before capture
    // ends.
    flush_unit(console_unit);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.IERR, 26);
    EXPECT_EQ(out, " INSERT (5787) : unknown type          999\n");
}

// Names are padded with blanks to 20 characters, so trailing blanks do not count but a shorter
// prefix is a different name. A 21-character name gives error 27.
TEST(Store, InsertNamesCompareBlankPaddedAndTheTableHasAFixedCapacity)
{
    Store s;
    auto nm = std::make_unique<Names>();
    EXPECT_EQ(insert(s, *nm, "ALPHA", tok::ID), 1);
    EXPECT_EQ(insert(s, *nm, "ALPHA   ", tok::ID), 1);
    EXPECT_EQ(insert(s, *nm, "ALPH", tok::ID), 2);
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    EXPECT_EQ(insert(s, *nm, twenty, tok::ID), 3);
    EXPECT_EQ(std::string(nm->names[2], NAME_LENGTH), twenty);
    EXPECT_EQ(std::string(nm->names[0], NAME_LENGTH), "ALPHA" + std::string(15, ' '));
    EXPECT_EQ(insert(s, *nm, twenty + "U", tok::ID), 0);
    EXPECT_EQ(s.IERR, 27);
    s.IERR = 0;
    // Entries 4 to MAXNAM fill the table; after that a new name gives error 32.
    for (int i = 4; i <= MAXNAM; ++i) ASSERT_EQ(insert(s, *nm, "N" + std::to_string(i), tok::ID), i);
    EXPECT_EQ(s.IERR, 0);
    EXPECT_EQ(insert(s, *nm, "N2001", tok::ID), 0);
    EXPECT_EQ(s.IERR, 32);
    s.IERR = 0;
    EXPECT_EQ(insert(s, *nm, "N17", tok::ID), 17); // known names are still found
    // The 17th name's kind is still 0.
    EXPECT_EQ(nm->kinds[16], 0);
}

TEST(Store, InsertOnAFullPoolGivesZero)
{
    // Only the header fits and there is no real space, so both pools refuse with error 32 and
    // return 0.
    Store s(15, 0);
    auto nm = std::make_unique<Names>();
    EXPECT_EQ(insert(s, *nm, "1.D0", tok::RNUM), 0);
    EXPECT_EQ(s.IERR, 32);
    s.IERR = 0;
    EXPECT_EQ(insert(s, *nm, "1", tok::INUM), 0);
    EXPECT_EQ(s.IERR, 32);
}

TEST(StoreDeathTest, ImpossibleKindsStopTheProgram)
{
    // Reading a real kind through GETIWA, an integer kind through GETWA or an address past the
    // array ends the process with code 1. dup2 sends the console text to stderr, where EXPECT_EXIT
    // matches it.
    Store s;
    // The stop text goes to the console; send it where the death test looks.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            GETIWA(6, 1, 0, s.IWA(), s.LIWA, s.OFFS);
        },
        testing::ExitedWithCode(1), "GETIWA: INTERNAL ERROR OF THE DYNAMIC PARSER.");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            GETWA(14, 1, s.WA(), s.LWA, s.OFFS);
        },
        testing::ExitedWithCode(1), "GETWA: INTERNAL ERROR OF THE DYNAMIC PARSER.");
    // An address outside the array is the same internal error, not a stray read.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            GETIWA(kind::CODE, s.LIWA, 0, s.IWA(), s.LIWA, s.OFFS);
        },
        testing::ExitedWithCode(1), "GETIWA: INTERNAL ERROR");
}

TEST(Store, DumpStaysInsideTheArraysAfterAFailedAppend)
{
    // 15 header words plus two code words fill the 17-word array, and one real fills the real
    // array. The failed second real leaves a count larger than the array holds.
    Store s(17, 1);
    s.put1(kind::REAL_POOL, 0, 0, 0.5);
    s.put1(kind::CODE, 0, 1234567);
    s.put1(kind::CODE, 0, 2);
    s.put1(kind::REAL_POOL, 0, 0, 2.0); // fails: the counts now overstate the arrays
    ASSERT_EQ(s.IERR, 32);
    // mkstemp creates a unique file; its descriptor is closed because the unit opens the file by
    // name.
    char name[] = "/tmp/tarvona_dumpXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(open_unit(77, name, "REPLACE"));
    EXPECT_TRUE(dump_compiled_model(77, s.IWA(), s.LIWA, s.LIWAU, s.WA(), s.LWA));
    close_unit(77);
    std::string text, line;
    ASSERT_TRUE(open_unit(77, name, "OLD"));
    int lines = 0;
    while (read_record(77, line) == IoStatus::ok) {
        text += line + "\n";
        ++lines;
    }
    close_unit(77);
    unlink(name);
    // The dump stops at the arrays: 17 integer lines and 1 real line.
    EXPECT_EQ(lines, 17 + 1);
    // 1234567 is too wide for the six-character field and prints as asterisks, followed by 2.
    EXPECT_NE(text.find("******\n     2\n"), std::string::npos);
    EXPECT_NE(text.find("\n 0.50000000000000000D+00\n"), std::string::npos);
}

} // namespace
