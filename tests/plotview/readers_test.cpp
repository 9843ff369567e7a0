// The reading phase: the control file with its forced settings, the readers
// of the plot data files, the store's limit and every message and stop.
#include "plotview/readers.hpp"
#include "support.hpp"

#include "runtime/format.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvona::plotview::test {
namespace {

// Copies n consecutive floats starting at p into a vector, so one EXPECT_EQ can compare a run of
// store values with a list. p must point at n readable floats.
std::vector<float> floats(const float* p, int n) { return std::vector<float>(p, p + n); }

// With only the program's own name (argc 1) the control file is sp_ctrl.dat; a first argument
// names the control file instead.
TEST(ControlFile, NameFromTheCommandLine)
{
    const char* none[] = {"plotview"};
    const char* one[] = {"plotview", "other.dat"};
    EXPECT_EQ(control_file_name(1, none), "sp_ctrl.dat");
    EXPECT_EQ(control_file_name(2, one), "other.dat");
}

TEST(ControlFile, MissingControlFileStopsWithError)
{
    TempDir dir;
    // The name is passed as a path inside the temporary directory, so the console line must carry
    // that same full path after the comma.
    const Caught r = read_control(dir, "nothing.dat");
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.stop_text, "ERROR");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.console, std::vector<std::string>{" *** ERROR: Control file not found, " + dir.file("nothing.dat")});
}

TEST(ControlFile, SettingsAndForcedValues)
{
    TempDir dir;
    // A grid of two x values by two y values with z = x + y, so the reader can find NX = 2 and NY
    // = 2 from the file itself.
    dir.write("g.dat", grid_file({1, 2}, {1, 2}, [](double x, double y) { return x + y; }));
    Control c;
    c.type = 4;
    c.per_page = 5;
    c.step_leftright = 30;
    c.angle = 400;
    c.direction = 20;
    // Both grid sizes are given as 0, which leaves them to the file; the NX and NY checks below
    // expect 2 and 2 from it.
    c.files = {dir.file("g.dat"), field(0, 4), field(0, 4)};
    c.legends = {"Contour legend"};
    dir.write("sp_ctrl.dat", c.text());
    Caught r = read_control(dir);
    ASSERT_FALSE(r.stopped) << r.console.front();
    const auto& S = PLOT_STORE;
    EXPECT_EQ(S.output_mode, 1);
    EXPECT_EQ(S.plot_type, 4);
    EXPECT_EQ(trimmed(S.window_caption), "plotview test");
    EXPECT_EQ(S.window_caption.size(), 80u);
    EXPECT_EQ(trimmed(S.z_caption), "z");
    // per_page was written as 5, yet a grid type keeps one set per page and stores 0.
    EXPECT_EQ(S.sets_per_page, 0) << "one set per page for a grid type";
    // The step of 30 written in the control file is forced to 90 for type 4.
    EXPECT_EQ(S.step_leftright, 90);
    EXPECT_EQ(S.view_angle, 400) << "normalised only when the window opens";
    EXPECT_EQ(S.NX[0], 2);
    EXPECT_EQ(S.NY[0], 2);
    // "Contour legend" has 14 characters, but LENGTH counts no further than column 12, so the
    // stored length is 12.
    EXPECT_EQ(S.legend_length, 12);

    // Type 2 forces the quarter-turn step as type 4 does, while type 5 keeps the 30 from the file.
    c.type = 2;
    dir.write("sp_ctrl.dat", c.text());
    r = read_control(dir);
    EXPECT_EQ(PLOT_STORE.step_leftright, 90);
    c.type = 5;
    dir.write("sp_ctrl.dat", c.text());
    r = read_control(dir);
    EXPECT_EQ(PLOT_STORE.step_leftright, 30) << "only types 2 and 4 turn by quarters";
}

// The model files come first in the control file, then the data files, and the readers fill the
// shared store in that order with 1-based start indices: m1 takes slots 1 to 3, m2 slots 4 and 5,
// d1 slot 6 and d2 slots 7 and 8, so total is 8. x and y of a point share one index.
TEST(ControlFile, CurveFilesFillTheStoreOneAfterTheOther)
{
    TempDir dir;
    dir.write("m1", rec(1, 10) + rec(2, 20) + rec(3, 30));
    dir.write("m2", rec(4, 40) + rec(5, 50));
    dir.write("d1", rec(1.5, 15));
    dir.write("d2", rec(4.5, 45) + rec(5.5, 55));
    Control c;
    c.nsets = 2;
    c.per_page = 2;
    c.files = {dir.file("m1"), dir.file("m2"), dir.file("d1"), dir.file("d2")};
    dir.write("sp_ctrl.dat", c.text());
    ASSERT_FALSE(read_control(dir).stopped);
    const auto& S = PLOT_STORE;
    EXPECT_EQ(S.NC[0], 3);
    EXPECT_EQ(S.NC[1], 2);
    EXPECT_EQ(S.ND[0], 1);
    EXPECT_EQ(S.ND[1], 2);
    EXPECT_EQ(S.model_x[0], 1);
    EXPECT_EQ(S.model_x[1], 4);
    EXPECT_EQ(S.data_x[0], 6);
    EXPECT_EQ(S.data_y[1], 7);
    EXPECT_EQ(S.total, 8);
    // X_at(4), the start of the second model set, reads back the x values 4 and 5 of m2.
    EXPECT_EQ(floats(X_at(S.model_x[1]), 2), (std::vector<float>{4, 5}));
    EXPECT_EQ(floats(Y_at(S.data_y[1]), 2), (std::vector<float>{45, 55}));
}

TEST(Readers, TwoDimensionalRecords)
{
    TempDir dir;
    // The first record holds more than x and y (a third value and an integer); only its first two
    // numbers are taken. The second has an x and a y of 5.0E-21.
    dir.write("a", " 1.0 2.0 3.0 7\n 5.0E-21 5.0E-21\n");
    const Caught r = run_caught([&] {
        int n = 0;
        // X_at(1) is the store's first slot, STORE_X[0], as the checks below show.
        GET2D(dir.file("a"), X_at(1), Y_at(1), n);
        EXPECT_EQ(n, 2);
    });
    ASSERT_FALSE(r.stopped);
    EXPECT_EQ(STORE_X[0], 1.0f);
    EXPECT_EQ(STORE_Y[0], 2.0f);
    EXPECT_EQ(STORE_X[1], 5.0e-21f) << "x is stored as read";
    EXPECT_EQ(STORE_Y[1], 0.0f) << "a tiny y is stored as 0";
}

// Each reader's messages: a file that cannot be opened, a record that
// cannot be read.
struct ReaderCase {
    // Used as the suffix of the test name, so it must be unique and hold only letters and digits.
    const char* name;
    int type;
    // When empty, no file f is written at all, and the reader meets a missing file.
    std::string file_text;          // the data file ("" = missing)
    // An entry starting with '@' stands for a file in the temporary directory: "@" is f itself and
    // "@p" is fp.
    std::vector<std::string> extra; // control-file lines after the file name
    // In each expected line the first '@' is replaced by the path of f, so "@p" becomes the path
    // of fp.
    std::vector<std::string> console;
    // Written only when not empty, as the file fp.
    std::string second_text = {}; // a second data file, "fp" ("@p" in the lines)
};

// Fixture with no state of its own; the cases come from the INSTANTIATE_TEST_SUITE_P below.
class ReaderMessages : public ::testing::TestWithParam<ReaderCase> {};

// Builds a control file of the case's type around f, reads it, and expects a stop with the text
// ERROR, status 1 and exactly the listed console lines.
TEST_P(ReaderMessages, MessageAndStop)
{
    const ReaderCase& k = GetParam();
    TempDir dir;
    if (!k.file_text.empty()) dir.write("f", k.file_text);
    if (!k.second_text.empty()) dir.write("fp", k.second_text);
    Control c;
    c.type = k.type;
    c.files = {dir.file("f")};
    for (const auto& e : k.extra) c.files.push_back(!e.empty() && e[0] == '@' ? dir.file("f" + e.substr(1)) : e);
    // Type 1 takes a data file after the model file; f serves as both, so any message still names
    // f.
    if (k.type == 1) c.files.push_back(dir.file("f"));
    dir.write("sp_ctrl.dat", c.text());
    const Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.stop_text, "ERROR");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> want;
    for (const auto& line : k.console) {
        std::string l = line;
        // Only the first '@' of a line is replaced. The replacement is always the path of f, and a
        // following 'p' is kept.
        const auto at = l.find("@");
        if (at != std::string::npos) l.replace(at, 1, dir.file("f"));
        want.push_back(l);
    }
    EXPECT_EQ(r.console, want);
}

const std::string grid3x2 = rec(1, 1, 1) + rec(1, 2, 2) + "\n" + rec(2, 1, 3) + rec(2, 2, 4) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderMessages,
    ::testing::Values(
        ReaderCase{"Get2dMissing", 1, "", {}, {" *** ERROR (GET2D): Plot file not found, @"}},
        // A wrong record is named by its line, whatever is wrong with it.
        ReaderCase{"Get2dWrong",
                   3,
                   rec(1, 2) + " 3.0 abc\n",
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 2: a value that is not a number"}},
        ReaderCase{"Get2dNotANumber",
                   3,
                   " 1.0 NaN\n",
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 1: a value that is not a number"}},
        ReaderCase{"Get2dBeyondSinglePrecision",
                   1,
                   rec(0, 1) + rec(1, 2) + " 2.0 1E39\n",
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 3: a value beyond single precision"}},
        ReaderCase{"Get3dMissing", 2, "", {field(0, 4), field(0, 4)}, {" *** ERROR (GET3D): Plot file not found, @"}},
        ReaderCase{"Get3dvMissing",
                   5,
                   "",
                   {field(0, 4), field(0, 4)},
                   {" *** ERROR (GET3DV): Plot file not found, @"}},
        // Two unreadable records in a row in the first pass.
        ReaderCase{"Get3dWrongFirstPass",
                   2,
                   rec(1, 1, 1) + " x\n y\n" + rec(1, 2, 2),
                   {field(0, 4), field(0, 4)},
                   {" *** ERROR (GET3D): Wrong plot data in file @", ListRecord().integer(1).integer(2).str(),
                    " Line 3: a value that is not a number"}},
        // A grid shorter than the control file says.
        ReaderCase{"Get3dvShort",
                   5,
                   grid3x2,
                   {field(3, 4), field(2, 4)},
                   {" *** ERROR (GET3DV): Wrong plot data in file @", ListRecord().integer(3).integer(1).str()}},
        ReaderCase{"Get3dfMissing",
                   8,
                   grid3x2,
                   {field(2, 4), field(2, 4), "", field(0, 4)},
                   {" *** ERROR (GET3DF): Plot file not found, "}},
        ReaderCase{"Get3dfShort",
                   8,
                   grid3x2,
                   {field(2, 4), field(2, 4), "@", field(5, 4)},
                   {" *** ERROR (GET3DF): Wrong plot data in file @", ListRecord().integer(5).str()}},
        // A value that is no number is wrong data, also where the first
        // pass would skip an unreadable record as a separator and where a
        // point file is counted: never a grid or a point set that shrinks.
        ReaderCase{"Get3dNotANumber",
                   2,
                   rec(1, 1, 1) + rec(1, 2, 2) + "\n" + rec(2, 1, 3) + " 2.0 2.0 NaN\n\n" + rec(3, 1, 5) + rec(3, 2, 6),
                   {field(0, 4), field(0, 4)},
                   {" *** ERROR (GET3D): Wrong plot data in file @", ListRecord().integer(2).integer(2).str(),
                    " Line 5: a value that is not a number"}},
        ReaderCase{"Get3dvBeyondSinglePrecision",
                   5,
                   rec(1, 1, 1) + rec(1, 2, -1e39) + "\n" + rec(2, 1, 3) + rec(2, 2, 4) + "\n",
                   {field(2, 4), field(2, 4)},
                   {" *** ERROR (GET3DV): Wrong plot data in file @", ListRecord().integer(1).integer(2).str(),
                    " Line 2: a value beyond single precision"}},
        ReaderCase{"Get3dfNotANumber",
                   8,
                   grid3x2,
                   {field(2, 4), field(2, 4), "@p", field(0, 4)},
                   {" *** ERROR (GET3DF): Wrong plot data in file @p", ListRecord().integer(5).str(),
                    " Line 7: a value that is not a number"},
                   grid3x2 + " -Inf 1.0 1.0\n"},
        // A record of fewer numbers than its file's records hold, named by
        // its line: a READ that ran on into the next record would pair the
        // values of two records (0 1 / 1 / 2 3 drawn as (0,1)-(1,2)).
        ReaderCase{"Get2dOneNumber",
                   1,
                   rec(0, 1) + " 1.0\n" + rec(2, 3),
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 2: fewer than 2 numbers"}},
        ReaderCase{"Get2dOneNumberOfABar",
                   3,
                   rec(1, 4) + "\n" + rec(2, 5) + " 3.0\n" + rec(4, 6),
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 4: fewer than 2 numbers"}},
        ReaderCase{"Get2dLastRecordShort",
                   1,
                   rec(0, 1) + " 1.0\n",
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 2: fewer than 2 numbers"}},
        ReaderCase{"Get2dSlashForAValue",
                   3,
                   rec(0, 1) + " 1.0 /\n" + rec(2, 3),
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 2: fewer than 2 numbers"}},
        ReaderCase{"Get2dNullValue",
                   3,
                   " 1.0,,7\n",
                   {},
                   {" *** ERROR (GET2D): Wrong plot data in file @", " Line 1: fewer than 2 numbers"}},
        // A grid record without its z value, in the pass that finds the rows
        // and in the one that reads the values.
        ReaderCase{"Get3dNoZ",
                   4,
                   rec(1, 1, 1) + rec(1, 2, 2) + "\n" + " 2.0 1.0\n" + rec(2, 2, 4) + "\n",
                   {field(0, 4), field(0, 4)},
                   {" *** ERROR (GET3D): Wrong plot data in file @", ListRecord().integer(1).integer(3).str(),
                    " Line 4: fewer than 3 numbers"}},
        ReaderCase{"Get3dvNoZ",
                   5,
                   rec(1, 1, 1) + rec(1, 2, 2) + "\n" + rec(2, 1, 3) + " 2.0 2.0\n\n",
                   {field(2, 4), field(2, 4)},
                   {" *** ERROR (GET3DV): Wrong plot data in file @", ListRecord().integer(2).integer(2).str(),
                    " Line 5: fewer than 3 numbers"}},
        // Rows that do not end where NX and NY say: the same number of
        // values in other rows (N 1 and N 4 for 2 rows of 2) ...
        ReaderCase{"Get3dRowsLongerThanTheFile",
                   2,
                   grid3x2,
                   {field(1, 4), field(4, 4)},
                   {" *** ERROR (GET3D): Wrong plot data in file @", ListRecord().integer(1).integer(3).str(),
                    " Line 3: the rows of the file are not NX = 1 rows of NY = 4 records"}},
        ReaderCase{"Get3dRowsShorterThanTheFile",
                   5,
                   grid3x2,
                   {field(4, 4), field(1, 4)},
                   {" *** ERROR (GET3DV): Wrong plot data in file @", ListRecord().integer(1).integer(2).str(),
                    " Line 2: the rows of the file are not NX = 4 rows of NY = 1 records"}},
        // ... and fewer rows than the file holds.
        ReaderCase{"Get3dMoreRowsThanNx",
                   8,
                   grid3x2,
                   {field(1, 4), field(2, 4), "@", field(1, 4)},
                   {" *** ERROR (GET3DV): Wrong plot data in file @", ListRecord().integer(2).integer(1).str(),
                    " Line 4: the rows of the file are not NX = 1 rows of NY = 2 records"}},
        ReaderCase{"Get3dfNoZ",
                   8,
                   grid3x2,
                   {field(2, 4), field(2, 4), "@p", field(0, 4)},
                   {" *** ERROR (GET3DF): Wrong plot data in file @p", ListRecord().integer(2).str(),
                    " Line 2: fewer than 3 numbers"},
                   rec(1, 1, 1) + " 1.0 2.0\n" + rec(3, 3, 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// The count of a point file stops at its first record that does not read as numbers. The records
// after it are ignored, with no error.
TEST(Readers, PointFileCountedToItsFirstUnreadableRecord)
{
    TempDir dir;
    std::string pts;
    // The third record has z = 1e-21, which is stored as 0, like the tiny y values of GET2D.
    for (int k = 1; k <= 17; ++k) pts += rec(k, 2 * k, k == 3 ? 1e-21 : 3 * k);
    // The text record ends the count at 17, and the record of 99s after it is never stored.
    pts += " end of points\n" + rec(99, 99, 99);
    dir.write("p", pts);
    Caught r = run_caught([&] {
        int n = 0;
        // n is passed as 0, so the count comes from the file: 17, and the store's total grows by
        // the same 17.
        GET3DF(dir.file("p"), X_at(1), Y_at(1), Z_at(1), n);
        EXPECT_EQ(n, 17);
        EXPECT_EQ(PLOT_STORE.total, 17);
    });
    ASSERT_FALSE(r.stopped);
    EXPECT_EQ(STORE_X[16], 17.0f);
    EXPECT_EQ(STORE_Z[2], 0.0f);
    // The last point stored has k = 17, so z = 3 * 17 = 51.
    EXPECT_EQ(STORE_Z[16], 51.0f);
}

// Rows are found where x changes. X holds one value per row and Y one per record in a row. Z is
// stored with x running fastest: Z[(i-1) + NX*(j-1)]. For i = 2 and j = 3 that is index 7, holding
// 100*2 + 30 = 230.
TEST(Readers, GridRowsFoundFromTheChangesOfX)
{
    TempDir dir;
    // Three rows of four records, each row closed by an empty record.
    dir.write("g", grid_file({1, 2, 3}, {10, 20, 30, 40}, [](double x, double y) { return 100 * x + y; }, ""));
    // nx and ny start at 0, so both sizes come from the file.
    const Caught r = run_caught([&] {
        int nx = 0, ny = 0;
        GET3D(dir.file("g"), X_at(1), Y_at(1), Z_at(1), nx, ny);
        EXPECT_EQ(nx, 3);
        EXPECT_EQ(ny, 4);
    });
    ASSERT_FALSE(r.stopped);
    EXPECT_EQ(floats(STORE_X, 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(floats(STORE_Y, 4), (std::vector<float>{10, 20, 30, 40}));
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) EXPECT_EQ(STORE_Z[(i - 1) + 3 * (j - 1)], 100.0f * i + 10.0f * j) << i << j;
    // The RISTAL separator (a carriage return) reads the same way.
    dir.write("g", grid_file({1, 2, 3}, {10, 20, 30, 40}, [](double x, double y) { return 100 * x + y; }, "\r"));
    // Only the sizes are checked for the file whose rows end in a carriage return.
    run_caught([&] {
        int nx = 0, ny = 0;
        GET3D(dir.file("g"), X_at(1), Y_at(1), Z_at(1), nx, ny);
        EXPECT_EQ(nx, 3);
        EXPECT_EQ(ny, 4);
    });
}

// VELMOR's files: records of E14.5 fields without a trailing integer, the
// solution surface over plot time and grid point in blocks closed by an
// empty record (kind s) or a carriage return (kind g).
TEST(Readers, VelmorSurfaceAndCurveFiles)
{
    TempDir dir;
    // Builds a record as VELMOR writes it: a blank, then three E14.5 fields and no trailing
    // integer.
    auto erec = [](double a, double b, double c) {
        return " " + fmt_e(a, 14, 5) + fmt_e(b, 14, 5) + fmt_e(c, 14, 5) + "\n";
    };
    // The same surface closed first by empty records (kind s), then by carriage returns (kind g).
    for (const std::string sep : {"", "\r"}) {
        std::string text;
        for (int t = 0; t < 4; ++t) {
            // Four blocks of t with x = 0.5t, six points each with y = 0.2x and z = 10t + x. So NX
            // is 4 (blocks) and NY is 6 (points per block).
            for (int x = 0; x < 6; ++x) text += erec(0.5 * t, 0.2 * x, t * 10.0 + x);
            text += sep + "\n";
        }
        dir.write("v.s1", text);
        const Caught r = run_caught([&] {
            int nx = 0, ny = 0;
            GET3DV(dir.file("v.s1"), X_at(1), Y_at(1), Z_at(1), nx, ny);
            EXPECT_EQ(nx, 4);
            EXPECT_EQ(ny, 6);
        });
        ASSERT_FALSE(r.stopped);
        // Block t = 3 gives x = 1.5, point 5 gives y = 1.0, and Z at 3 + 4*5 holds 10*3 + 5 = 35.
        EXPECT_EQ(STORE_X[3], 1.5f);
        EXPECT_EQ(STORE_Y[5], 1.0f);
        EXPECT_EQ(STORE_Z[3 + 4 * 5], 35.0f);
    }
    // 3.9999999996 written in E14.5 rounds to 4.00000E+00, so the stored x is exactly 4.
    dir.write("v.f1", " " + fmt_e(0, 14, 5) + fmt_e(1.5, 14, 5) + "\n " + fmt_e(3.9999999996, 14, 5) +
                          fmt_e(-2.5e-3, 14, 5) + "\n");
    run_caught([&] {
        int n = 0;
        GET2D(dir.file("v.f1"), X_at(1), Y_at(1), n);
        EXPECT_EQ(n, 2);
    });
    EXPECT_EQ(STORE_X[1], 4.0f);
    EXPECT_EQ(STORE_Y[1], -2.5e-3f);
}

// The grid is one row of four records with y = 2, 2, 0, 0 and the sizes given. The second of two
// equal neighbours is moved: 2 becomes 2.000002, and at zero 0 becomes 1.0e-12.
TEST(Readers, EqualNeighboursAreMovedApart)
{
    TempDir dir;
    dir.write("g", rec(1, 2, 0) + rec(1, 2, 0) + rec(1, 0, 0) + rec(1, 0, 0) + "\n");
    run_caught([&] {
        int nx = 1, ny = 4;
        GET3D(dir.file("g"), X_at(1), Y_at(1), Z_at(1), nx, ny);
    });
    EXPECT_EQ(STORE_Y[0], 2.0f);
    EXPECT_EQ(STORE_Y[1], 2.000002f);
    EXPECT_EQ(STORE_Y[2], 0.0f);
    EXPECT_EQ(STORE_Y[3], 1.0e-12f);
}

// All three records share x = 1 and no row is closed. The reader returns NX = 1 and NY = 0 and
// does not stop.
TEST(Readers, OneXValueGivesAnEmptySurface)
{
    TempDir dir;
    dir.write("g", rec(1, 1, 1) + rec(1, 2, 2) + rec(1, 3, 3));
    const Caught r = run_caught([&] {
        int nx = 0, ny = 0;
        GET3D(dir.file("g"), X_at(1), Y_at(1), Z_at(1), nx, ny);
        EXPECT_EQ(nx, 1);
        EXPECT_EQ(ny, 0);
    });
    EXPECT_FALSE(r.stopped);
}

// With LOG = 1, type 7 stores log10 of x: 1 and 100 become 0 and 2, and the data x of 10 becomes
// 1. Type 1 keeps the values as read.
TEST(Readers, LogarithmOfTheXValues)
{
    TempDir dir;
    dir.write("m", rec(1, 5) + rec(100, 6));
    dir.write("d", rec(10, 7));
    // A file whose first x is 0, used below to stop the run under LOG = 1.
    dir.write("z", rec(0, 5) + rec(1, 6));
    Control c;
    c.log = 1;
    c.type = 7;
    c.files = {dir.file("m"), dir.file("d")};
    dir.write("sp_ctrl.dat", c.text());
    ASSERT_FALSE(read_control(dir).stopped);
    EXPECT_EQ(floats(X_at(PLOT_STORE.model_x[0]), 2), (std::vector<float>{0, 2}));
    EXPECT_EQ(X_at(PLOT_STORE.data_x[0])[0], 1.0f);
    // Type 1 keeps the values: its axis is logarithmic.
    c.type = 1;
    dir.write("sp_ctrl.dat", c.text());
    ASSERT_FALSE(read_control(dir).stopped);
    EXPECT_EQ(floats(X_at(PLOT_STORE.model_x[0]), 2), (std::vector<float>{1, 100}));
    // An x of 0 in any file of either type stops without a message.
    for (int type : {1, 7}) {
        c.type = type;
        c.files = {dir.file("m"), dir.file("z")};
        dir.write("sp_ctrl.dat", c.text());
        const Caught r = read_control(dir);
        ASSERT_TRUE(r.stopped);
        EXPECT_EQ(r.stop_text, "At least one datafile cannot be used with LOG=1!");
        EXPECT_NE(r.status, 0);
        // This stop has its own text as the stop text and writes no console line, unlike the ERROR
        // stops.
        EXPECT_TRUE(r.console.empty());
    }
}

// LENGTH gives the length of a legend without its trailing blanks, counted no further than column
// 12.
TEST(Readers, LegendLength)
{
    // Eleven letters followed by blanks give 11.
    EXPECT_EQ(LENGTH("ABCDEFGHIJK" + std::string(69, ' ')), 11);
    // An all-blank legend still gives 1, never 0.
    EXPECT_EQ(LENGTH(std::string(80, ' ')), 1);
    EXPECT_EQ(LENGTH("A" + std::string(79, ' ')), 1);
    EXPECT_EQ(LENGTH("ABCDEFGHIJKLMNOP"), 12) << "characters after column 12 do not count";
    // Eleven blanks and an X in column 12 give 12: leading blanks count.
    EXPECT_EQ(LENGTH("           X"), 12);
}

// NX and NY of 9999 each ask for 99,980,001 points, above the 10,000,000 allowed. The run stops on
// that count before the file is opened, since the missing file is not what the message names.
TEST(StoreLimit, GridSizesFromTheControlFileAreCountedFirst)
{
    TempDir dir;
    Control c;
    c.type = 2;
    c.files = {dir.file("missing"), field(9999, 4), field(9999, 4)};
    dir.write("sp_ctrl.dat", c.text());
    const Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.stop_text, "ERROR");
    EXPECT_EQ(r.console,
              std::vector<std::string>{" *** ERROR: Too many data points! Only    10000000 values allowed."});
}

// The store is set two slots from full, and three records are read from slot MAXDAT - 1. The first
// two fill STORE_X[MAXDAT-2] and STORE_X[MAXDAT-1]. The third stops the run with one console line,
// and total ends at MAXDAT.
TEST(StoreLimit, TestedBeforeAValueIsStored)
{
    TempDir dir;
    dir.write("a", rec(1, 1) + rec(2, 2) + rec(3, 3));
    const Caught r = run_caught([&] {
        PLOT_STORE.total = MAXDAT - 2;
        // A marker in the last slot shows it is written over by the second record's x of 2.
        STORE_X[MAXDAT - 1] = -7.0f;
        int n = 0;
        GET2D(dir.file("a"), X_at(MAXDAT - 1), Y_at(MAXDAT - 1), n);
    });
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.console.size(), 1u);
    EXPECT_EQ(PLOT_STORE.total, MAXDAT);
    EXPECT_EQ(STORE_X[MAXDAT - 2], 1.0f);
    EXPECT_EQ(STORE_X[MAXDAT - 1], 2.0f);
    // Grids whose rows differ in length count the whole grid before storing.
    dir.write("g", rec(1, 1, 1) + rec(2, 1, 1) + rec(2, 2, 1) + rec(2, 3, 1) + rec(3, 1, 1));
    // Five records would fit in the five slots left, but the rows hold 1, 3 and 1 records, and the
    // whole grid is counted first, so the run stops.
    const Caught g = run_caught([&] {
        PLOT_STORE.total = MAXDAT - 5;
        int nx = 0, ny = 0;
        GET3D(dir.file("g"), X_at(MAXDAT - 4), Y_at(MAXDAT - 4), Z_at(MAXDAT - 4), nx, ny);
    });
    ASSERT_TRUE(g.stopped);
    // Only the fixed start of the message is compared, leaving out the padded count of allowed
    // values.
    EXPECT_EQ(g.console.front().substr(0, 40), " *** ERROR: Too many data points! Only  ");
}

// Counts in the control file outside what the tables hold.
struct CountCase {
    const char* name;
    int type, nsets, per_page;
    std::vector<std::string> files;
    // The expected first console line without the control file's path, which the test appends.
    std::string message;
};

// Fixture with no state of its own; the cases come from the INSTANTIATE_TEST_SUITE_P below.
class BadCounts : public ::testing::TestWithParam<CountCase> {};

// Each case writes a control file with the given counts and expects a stop whose first console
// line is the message followed by the control file's path.
TEST_P(BadCounts, AreErrorsWithAMessage)
{
    const CountCase& k = GetParam();
    TempDir dir;
    Control c;
    c.type = k.type;
    c.nsets = k.nsets;
    c.per_page = k.per_page;
    c.files = k.files;
    dir.write("sp_ctrl.dat", c.text());
    const Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.stop_text, "ERROR");
    ASSERT_FALSE(r.console.empty());
    EXPECT_EQ(r.console.front(), k.message + dir.file("sp_ctrl.dat"));
}

// 0, -5 and 201 sets are all refused, as are -1 sets per page and a grid size of -3 in NX.
INSTANTIATE_TEST_SUITE_P(
    ControlFile, BadCounts,
    ::testing::Values(
        CountCase{"NoSets", 1, 0, 0, {}, " *** ERROR: Wrong number of sets in control file, "},
        CountCase{"NegativeSets", 3, -5, 0, {}, " *** ERROR: Wrong number of sets in control file, "},
        CountCase{"TooManySets", 3, 201, 0, {}, " *** ERROR: Wrong number of sets in control file, "},
        CountCase{"NegativePerPage", 1, 2, -1, {}, " *** ERROR: Wrong number of sets per page in control file, "},
        CountCase{"NegativeGrid", 2, 1, 0, {"g", field(-3, 4), field(4, 4)}, " *** ERROR: Wrong grid size in control file, "}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines of the control file that hold what no plot can be made of: each is
// an error that names the line (never a silent 0 or a run that shows
// nothing), and the console echoes only printable text of it.
struct WrongLine {
    const char* name;
    // The first occurrence of from in the good control file's text is replaced by to.
    std::string from, to; // the text of the good file replaced
    // The first expected line gets the control file's path appended. Any further line echoes the
    // wrong line with its number.
    std::vector<std::string> console;
};

// Fixture with no state of its own; the cases come from the INSTANTIATE_TEST_SUITE_P below.
class WrongLines : public ::testing::TestWithParam<WrongLine> {};

// Starts from a valid type 2 control file over grid3x2 and changes one piece of text. If that text
// is absent the test fails at once rather than reading the unchanged file.
TEST_P(WrongLines, AreErrorsNamingTheLine)
{
    const WrongLine& k = GetParam();
    TempDir dir;
    dir.write("g", grid3x2);
    Control c;
    c.type = 2;
    c.files = {dir.file("g"), field(0, 4), field(0, 4)};
    std::string text = c.text();
    const auto at = text.find(k.from);
    ASSERT_NE(at, std::string::npos) << k.from;
    text.replace(at, k.from.size(), k.to);
    dir.write("sp_ctrl.dat", text);
    const Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> want = k.console;
    want[0] += dir.file("sp_ctrl.dat");
    EXPECT_EQ(r.console, want);
}

INSTANTIATE_TEST_SUITE_P(
    ControlFile, WrongLines,
    ::testing::Values(
        WrongLine{"OutputMode4",
                  "OUTPUT    1",
                  "OUTPUT    4",
                  {" *** ERROR: Wrong output mode in control file, ", " Line 1: OUTPUT    4   (1 to 3 allowed)"}},
        WrongLine{"OutputMode0",
                  "OUTPUT    1",
                  "OUTPUT    0",
                  {" *** ERROR: Wrong output mode in control file, ", " Line 1: OUTPUT    0   (1 to 3 allowed)"}},
        WrongLine{"PlotType9",
                  "TYPE      2",
                  "TYPE      9",
                  {" *** ERROR: Wrong plot type in control file, ", " Line 2: TYPE      9   (1 to 8 allowed)"}},
        // The type one column too far right: its field is blank.
        WrongLine{"PlotTypeMisaligned",
                  "TYPE      2",
                  "TYPE       2",
                  {" *** ERROR: Wrong value in control file, ", " Line 2: TYPE       2"}},
        WrongLine{"LogMisaligned",
                  "LOG       0",
                  "LOG        1",
                  {" *** ERROR: Wrong value in control file, ", " Line 8: LOG        1"}},
        WrongLine{"NegativeNX",
                  "FILE         0\n",
                  "FILE        -3\n",
                  {" *** ERROR: Wrong grid size in control file, ", " Line 16: FILE        -3   (0 to 9999 allowed)"}},
        WrongLine{"BinaryBytes",
                  "SETS         1",
                  std::string("SETS      \x01\x7f\xc3\xa9\x1b[2J"),
                  {" *** ERROR: Wrong value in control file, ", " Line 9: SETS      ?????[2J"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlFile, EndingEarly)
{
    TempDir dir;
    Control c;
    std::string text = c.text();
    // The file is cut just before the PERPAGE line, so it ends while settings are still expected.
    dir.write("sp_ctrl.dat", text.substr(0, text.find("PERPAGE")));
    const Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.console, std::vector<std::string>{" *** ERROR: Control file ends early, " + dir.file("sp_ctrl.dat")});
}

TEST(ControlFile, NegativePointCount)
{
    TempDir dir;
    dir.write("g", grid3x2);
    Control c;
    c.type = 8;
    // For type 8 the count after the point file is -1, which is refused with its own message.
    c.files = {dir.file("g"), field(0, 4), field(0, 4), dir.file("g"), field(-1, 4)};
    dir.write("sp_ctrl.dat", c.text());
    const Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.console.front(), " *** ERROR: Wrong number of points in control file, " + dir.file("sp_ctrl.dat"));
}

// A letter in the integer field of TYPE gives two console lines: the message and the line echoed
// with its number.
TEST(ControlFile, TextInAnIntegerField)
{
    TempDir dir;
    Control c;
    std::string text = c.text();
    text.replace(text.find("TYPE      1"), 11, "TYPE      x");
    dir.write("sp_ctrl.dat", text);
    const Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    ASSERT_EQ(r.console.size(), 2u);
    EXPECT_EQ(r.console[0], " *** ERROR: Wrong value in control file, " + dir.file("sp_ctrl.dat"));
    EXPECT_EQ(r.console[1], " Line 2: TYPE      x");
}

TEST(ControlFile, TablesOfTheDrawingRoutinesAreNeverOverrun)
{
    TempDir dir;
    std::string big;
    // k runs from 0 to MAXPT7, giving MAXPT7 + 1 records in one file.
    for (int k = 0; k <= MAXPT7; ++k) big += rec(k + 1, k);
    dir.write("big", big);
    Control c;
    c.type = 7;
    // Type 7 with that file as both model and data stops in GET2D with the type 7 message. The
    // same file alone as bars for type 3 gives the bars message.
    c.files = {dir.file("big"), dir.file("big")};
    dir.write("sp_ctrl.dat", c.text());
    Caught r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.console.front(), " *** ERROR (GET2D): Too many points for plot type 7 in file " + dir.file("big"));
    c.type = 3;
    c.files = {dir.file("big")};
    dir.write("sp_ctrl.dat", c.text());
    r = read_control(dir);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.console.front(), " *** ERROR (GET2D): Too many bars in file " + dir.file("big"));
}

} // namespace
} // namespace tarvona::plotview::test
