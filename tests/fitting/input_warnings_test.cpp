// The warnings about the input of a run: kept for the history until it
// opens; the parameter records named as another of the model's parameters.
#include "fitting/input_warnings.hpp"

#include "runtime/units.hpp"

#include <gtest/gtest.h>

namespace tarvona {
namespace {

TEST(InputWarnings, AreKeptUntilTheyAreWritten)
{
    clear_input_warnings();
    input_warning(" *** WARNING: First in line 3", "(what was read)");
    input_warning(" *** WARNING: Second in line 4");
    EXPECT_EQ(kept_input_warnings(), (std::vector<std::string>{" *** WARNING: First in line 3",
                                                               "                (what was read)",
                                                               " *** WARNING: Second in line 4"}));
    ASSERT_TRUE(open_unit(31, "", "SCRATCH"));
    write_input_warnings(31);
    EXPECT_TRUE(kept_input_warnings().empty());
    rewind_unit(31);
    std::string line;
    int n = 0;
    while (read_record(31, line) == IoStatus::ok) ++n;
    EXPECT_EQ(n, 3);
    close_unit(31);
}

// The records give the model's parameters their values by position; a
// record named as another of them is warned about, the name compared as the
// model language compares names, a long name by its first six characters
// where no other parameter begins with them.
TEST(InputWarnings, ParameterRecordsNamedAsAnotherParameterOfTheModel)
{
    const struct {
        std::vector<std::string> records, model;
        std::vector<int> warned; // the records warned about, from 0
    } cases[] = {
        {{"A     ", "K     "}, {"A", "K", "Y", "T"}, {}},
        {{"K     ", "A     "}, {"A", "K", "Y", "T"}, {0, 1}},
        {{"k", " a"}, {"A", "K"}, {0, 1}},
        {{"K", "X"}, {"A", "K"}, {0}},
        {{"P1", "P2"}, {"A", "K"}, {}},
        {{"RATE_B", "RATE_A"}, {"RATE_A1", "RATE_B1"}, {0, 1}},
        {{"RATE_A", "RATE_A"}, {"RATE_A1", "RATE_A2"}, {}},
        {{"A", "B"}, {"", "A"}, {0}},
        {{"A", "B"}, {"B"}, {}}, // the model has fewer variables: no order to compare
        // Six columns hold no more of THETA10 than THETA1, another parameter's whole name.
        {{"THETA1", "THETA1"}, {"THETA1", "THETA10"}, {}},
        {{"THETA1", "THETA1"}, {"THETA10", "THETA1"}, {}},
        {{"RATE_1", "RATE_2", "RATE_3", "RATE_4", "RATE_5", "RATE_6", "RATE_7", "RATE_8", "RATE_9", "RATE_1"},
         {"RATE_1", "RATE_2", "RATE_3", "RATE_4", "RATE_5", "RATE_6", "RATE_7", "RATE_8", "RATE_9", "RATE_10"},
         {}},
        {{"THETA1", "B"}, {"B", "THETA10"}, {0, 1}},
    };
    for (const auto& c : cases) {
        clear_input_warnings();
        warn_parameter_order(c.records.data(), static_cast<int>(c.records.size()), 20, c.model);
        std::vector<std::string> expected;
        for (int i : c.warned) expected.push_back("in line " + std::to_string(20 + i));
        std::vector<std::string> said;
        for (const std::string& l : kept_input_warnings())
            if (l.starts_with(" *** WARNING: Parameter record in line ")) said.push_back(l.substr(31, 10));
        EXPECT_EQ(said, expected) << c.records[0] << " " << c.records[1];
    }
    clear_input_warnings();
}

} // namespace
} // namespace tarvona
