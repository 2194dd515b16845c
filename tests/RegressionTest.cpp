// Hostile inputs that must stay harmless: every file in
// tests/fixtures/regressions goes through the same entry points and checks as
// the fuzz targets (fuzz/*Check.h): read as a time expression with its time
// fields, by each property-list reader, and as the schedule of a whole pass.
// A crash input found by fuzzing is added here as a file once found; run
// under scripts/sanitize.sh, a memory error in any of them fails too.
#include "../fuzz/PropertyListChecks.h"
#include "../fuzz/SchedulePassCheck.h"
#include "../fuzz/TimeExpressionCheck.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

// Heap accounting for the cost check below: while counting, every operator
// new records its size in a header so that the peak of live bytes is known.
namespace {

struct HeapCount {
    bool on = false;
    std::size_t live = 0;
    std::size_t peak = 0;
};
HeapCount gHeap;
constexpr std::size_t HeaderBytes = alignof(std::max_align_t);

} // namespace

void* operator new(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + HeaderBytes));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    if (gHeap.on) {
        gHeap.live += size;
        gHeap.peak = std::max(gHeap.peak, gHeap.live);
    }
    return block + HeaderBytes;
}

void operator delete(void* pointer) noexcept
{
    if (!pointer)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - HeaderBytes;
    std::size_t size = *reinterpret_cast<std::size_t*>(block);
    if (gHeap.on)
        gHeap.live -= std::min(size, gHeap.live);
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}

namespace {

std::vector<std::string> RegressionFiles()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::FixturePath("regressions"), error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Regression : public testing::TestWithParam<std::string> {
protected:
    std::string bytes() const { return testing_support::ReadFile(testing_support::FixturePath("regressions/" + GetParam())); }
};

TEST_P(Regression, TimeExpression)
{
    EXPECT_EQ(fuzzing::CheckTimeExpression(bytes()), std::nullopt);
}

TEST_P(Regression, XmlPropertyList)
{
    EXPECT_EQ(fuzzing::CheckPropertyListReader(plist::ParseXmlPropertyList, bytes()), std::nullopt);
}

TEST_P(Regression, BinaryPropertyList)
{
    EXPECT_EQ(fuzzing::CheckPropertyListReader(plist::ParseBinaryPropertyList, bytes()), std::nullopt);
}

TEST_P(Regression, SchedulePass)
{
    EXPECT_EQ(fuzzing::CheckSchedulePass(bytes()), std::nullopt);
}

// A hostile file may cost the reader time and memory in proportion to its
// own size, not to the limits alone: the helper reads the schedule every
// minute, and a file of a few hundred bytes must not cost it a second of
// work or a hundred megabytes. Peak heap of one read with the default limits.
TEST_P(Regression, ReadCostFollowsFileSize)
{
    const std::string file = bytes();
    gHeap = {true, 0, 0};
    (void)plist::ParsePropertyList(file);
    gHeap.on = false;
    const std::size_t bound = (4u << 20) + 256 * file.size();
    EXPECT_LE(gHeap.peak, bound) << "peak heap of one read of a file of " << file.size() << " bytes";
}

std::string TestName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Regression, testing::ValuesIn(RegressionFiles()), TestName);

// The folder must be found: an empty suite would pass without reading a file.
TEST(RegressionFiles, FolderHoldsInputs)
{
    EXPECT_FALSE(RegressionFiles().empty()) << testing_support::FixturePath("regressions");
}

} // namespace
