// Clearing memory by handing its whole pages back: every byte of the range
// reads zero afterwards, and no byte outside it changes.
#include "runtime/zeroed_memory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarvona {
namespace {

constexpr std::size_t page = 4096;

TEST(ZeroedMemory, ClearsExactlyTheRange)
{
    // Ranges inside a page, across one boundary, and over several whole
    // pages with and without parts of pages at their ends.
    struct Case {
        std::size_t offset, length;
    };
    const Case cases[] = {{0, 1}, {100, 200}, {page - 8, 16}, {0, page}, {page, 2 * page},
                          {8, 3 * page}, {page - 1, 2 * page + 2}, {24, 5 * page - 40}};
    std::vector<unsigned char> buffer(8 * page);
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(1 + i % 251);
        clear_bytes(buffer.data() + page + c.offset, c.length);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = i >= page + c.offset && i < page + c.offset + c.length;
            ASSERT_EQ(buffer[i], inside ? 0 : 1 + i % 251) << "offset " << c.offset << " length " << c.length
                                                           << " byte " << i;
        }
    }
}

double static_array[5000];

TEST(ZeroedMemory, AStaticArrayClearsAndCanBeWrittenAgain)
{
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5000; ++i) static_array[i] = i + 0.5;
        clear_array(static_array);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(static_array[i], 0.0) << i;
    }
    static_array[4999] = 2.0;
    EXPECT_EQ(static_array[4999], 2.0);
}

} // namespace
} // namespace tarvona
