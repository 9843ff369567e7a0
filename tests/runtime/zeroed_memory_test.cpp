// Zeroed memory, with the page tricks and without: every byte of a cleared
// range reads zero afterwards and no byte outside it changes; a zeroed block
// reads zero when it is made and after each clearing, whichever way it was
// made and whichever way it is cleared.
#include "runtime/zeroed_memory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarvona {
namespace {

constexpr std::size_t page = 4096;

// How the build set the switch, read before any test turns it: off under
// AddressSanitizer, which must never see the tricks.
const bool built_with_tricks = page_tricks();

// Sets the switch for its lifetime, then restores it, also when an
// assertion ends the test early.
class PageTricks {
public:
    explicit PageTricks(bool on) : before_(page_tricks()) { page_tricks() = on && built_with_tricks; }
    ~PageTricks() { page_tricks() = before_; }
    PageTricks(const PageTricks&) = delete;
    PageTricks& operator=(const PageTricks&) = delete;

private:
    bool before_;
};

// The forms of the switch this build runs: on where the build has the
// tricks, and off.
std::vector<bool> switch_forms() { return built_with_tricks ? std::vector<bool>{true, false} : std::vector<bool>{false}; }

// Runs `test` with each form of the switch.
template <class F>
void both_forms(F test)
{
    for (const bool tricks : switch_forms()) {
        const PageTricks form(tricks);
        SCOPED_TRACE(tricks ? "page tricks on" : "page tricks off");
        test();
    }
}

TEST(ZeroedMemory, ClearsExactlyTheRange)
{
    // Ranges inside a page, across one boundary, and over several whole
    // pages with and without parts of pages at their ends.
    struct Case {
        std::size_t offset, length;
    };
    const Case cases[] = {{0, 1}, {100, 200}, {page - 8, 16}, {0, page}, {page, 2 * page},
                          {8, 3 * page}, {page - 1, 2 * page + 2}, {24, 5 * page - 40}};
    both_forms([&] {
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
    });
}

double static_array[5000];

TEST(ZeroedMemory, AStaticArrayClearsAndCanBeWrittenAgain)
{
    both_forms([] {
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 5000; ++i) static_array[i] = i + 0.5;
            clear_array(static_array);
            for (int i = 0; i < 5000; ++i) ASSERT_EQ(static_array[i], 0.0) << i;
        }
        static_array[4999] = 2.0;
        EXPECT_EQ(static_array[4999], 2.0);
    });
}

bool all_zero(const ZeroedBlock& b)
{
    const auto* p = static_cast<const unsigned char*>(b.data);
    for (std::size_t i = 0; i < b.bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Sizes below and above the one brought in whole, a page and not a page.
TEST(ZeroedMemory, BlocksAreZeroWhenMadeAndAfterEveryClearing)
{
    const std::size_t sizes[] = {0, 1, 100, page, 64 * 1024, 64 * 1024 + 8, 3 * page + 5, 1 << 20};
    both_forms([&] {
        for (const std::size_t bytes : sizes) {
            const ZeroedBlock b = allocate_zeroed(bytes);
            ASSERT_NE(b.data, nullptr) << bytes;
            ASSERT_GE(b.bytes, bytes);
            EXPECT_EQ(b.mapped, page_tricks()) << bytes;
            EXPECT_TRUE(all_zero(b)) << bytes;
            for (int round = 0; round < 2; ++round) {
                std::memset(b.data, 0x5a, b.bytes);
                clear_zeroed(b);
                EXPECT_TRUE(all_zero(b)) << bytes << " round " << round;
            }
            release_zeroed(b);
        }
    });
}

// A block made with the tricks and cleared without them (or the other way
// round) is cleared all the same, and given back the way it was made.
TEST(ZeroedMemory, ABlockOutlivesATurnOfTheSwitch)
{
    if (!built_with_tricks) GTEST_SKIP() << "the build has no page tricks";
    for (const bool made_with : {true, false}) {
        ZeroedBlock b;
        {
            const PageTricks form(made_with);
            b = allocate_zeroed(5 * page);
        }
        ASSERT_NE(b.data, nullptr);
        const PageTricks form(!made_with);
        std::memset(b.data, 1, b.bytes);
        clear_zeroed(b);
        EXPECT_TRUE(all_zero(b)) << made_with;
        release_zeroed(b);
    }
}

TEST(ZeroedMemory, PagesOfARecordTableClearAgain)
{
    both_forms([] {
        ZeroedPages pages(10 * page + 3);
        auto* p = static_cast<unsigned char*>(pages.data());
        for (std::size_t i : {std::size_t{0}, 5 * page, 10 * page + 2}) p[i] = 7;
        pages.clear();
        for (std::size_t i = 0; i < 10 * page + 3; ++i) ASSERT_EQ(p[i], 0) << i;
    });
}

} // namespace
} // namespace tarvona
