// Runs that used to lose their results or handle their names unsafely: each
// now ends with its results, or refuses its input with a message.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tarvona::velmor::test {
namespace {

// The bundled heat example (D fitted to data of D = 0.1 at two points) with
// the weight of one observation changed to `weight`.
void heat_with_weight(const TempDir& dir, const std::string& weight)
{
    write_example(dir, "heat");
    std::string dat = dir.read("velmor.dat");
    const std::string row = "0.3 5.258907842481622e-01 1. ";
    const std::size_t at = dat.find(row);
    ASSERT_NE(at, std::string::npos);
    dat.replace(at, row.size(), "0.3 5.258907842481622e-01 " + weight + " ");
    dir.write("velmor.dat", dat);
}

TEST(VelmorRunSafety, AStatisticsPassBeyondTheDoubleRangeStillWritesTheResults)
{
    // The normal matrix of the statistics overflows with a weight of 1E100;
    // the fit itself does not, and finds D of the data.
    TempDir dir;
    heat_with_weight(dir, "1.E100");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find(" *** ERROR: Statistics beyond the floating-point range!"), std::string::npos);
    ASSERT_TRUE(dir.exists("heat.res")) << r.console;
    // The weight 1E100 is written "0.100+101", which a stream cannot read:
    // the records are taken by position.
    const auto res = lines_of(dir.read("heat.res"));
    ASSERT_GE(res.size(), 4u);
    EXPECT_EQ(std::atoi(res[0].c_str()), 1);
    EXPECT_LT(std::fabs(std::atof(res[1].c_str()) - 0.1), 1e-4) << res[1];
    EXPECT_EQ(std::atoi(res[res.size() - 2].c_str()), 94); // the statistics pass's code: 90 + DFSTAD's 4
    EXPECT_NE(dir.read("heat.his").find("Statistics beyond the floating-point range!"), std::string::npos);
    EXPECT_TRUE(dir.exists("heat.lis") && dir.exists("heat.d1"));
}

} // namespace
} // namespace tarvona::velmor::test
