// The faulty and has-warnings bits a record gets from the validation of its folder.
#include <gtest/gtest.h>

#include "assetdb/RecordsFromFolders.h"
#include "core/results/ResultsLog.h"

namespace {

// One parameter row: whether the fake validator passes, whether it logs a warning, and the flags2
// value before and the value expected after the update.
struct StateCase {
    const char* name;
    bool passes;
    bool warns;
    uint8_t before;
    uint8_t after;
};

// Lets gtest print only the case name for a parameter in failure output, rather than a dump of the
// struct's bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ValidationState : public ::testing::TestWithParam<StateCase> {
protected:
    // Clears the global validator after each case, so a lambda that captures this test's locals by
    // reference is not left installed.
    void TearDown() override { VLXSetFolderValidator(nullptr); }
};

TEST_P(ValidationState, BitsFollowTheRun)
{
    const StateCase& c = GetParam();
    std::string seen;
    // The fake validator records the folder it was handed, logs a warning and an error as the case
    // asks, and returns whether the case passes.
    VLXSetFolderValidator([&](std::string_view folder, ResultsLog& log) {
        seen = folder;
        if (c.warns)
            log.AddResult(ResultSeverity::Warning, "w");
        if (!c.passes)
            log.AddResult(ResultSeverity::Error, "e");
        return c.passes;
    });
    VLXAssetRecord record;
    record.localPath = "local/hash-01/a";
    record.flags2 = c.before;
    // The expected folder shows the root and the record's localPath joined with a slash.
    VLXUpdateValidationState(record, "/root");
    EXPECT_EQ(seen, "/root/local/hash-01/a");
    EXPECT_EQ(record.flags2, c.after);
}

// Bit 0 (built in) stands for the bits validation must leave alone.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ValidationState,
    ::testing::Values(StateCase{"ErrorsSetFaulty", false, false, kFlag2BuiltIn, kFlag2BuiltIn | kFlag2Faulty},
                      StateCase{"WarningsOnlySetWarningBit", true, true, 0, kFlag2HasWarnings},
                      StateCase{"Both", false, true, 0, kFlag2Faulty | kFlag2HasWarnings},
                      StateCase{"CleanRunClearsBoth", true, false, kFlag2BuiltIn | kFlag2Faulty | kFlag2HasWarnings,
                                kFlag2BuiltIn}),
    [](const auto& info) { return std::string(info.param.name); });

// A record with no localPath gets no validator call, and its faulty and warning bits stay as they
// were.
TEST(ValidationStateWithoutFolder, KeepsBits)
{
    bool called = false;
    // The assignment both records the call and yields true as the validator's result.
    VLXSetFolderValidator([&](std::string_view, ResultsLog&) { return called = true; });
    VLXAssetRecord record;
    record.flags2 = kFlag2Faulty | kFlag2HasWarnings;
    VLXUpdateValidationState(record, "/root");
    // This test has no fixture, so it clears the global validator itself.
    VLXSetFolderValidator(nullptr);
    EXPECT_FALSE(called);
    EXPECT_EQ(record.flags2, kFlag2Faulty | kFlag2HasWarnings);
}

} // namespace
