// The table every face, the history and the JSON output take an outcome's names from.

#include <gtest/gtest.h>

#include <set>

#include "engine/update_history.h"
#include "engine/update_outcome.h"
#include "support/outcome_print.h"

namespace virlok {
namespace {

constexpr int OutcomeCount = static_cast<int>(UpdateOutcome::Error) + 1;

TEST(OutcomeTableTest, EveryOutcomeHasAWordOfItsOwnThatNamesItBack) {
    std::set<std::string> words;
    for (int index = 0; index < OutcomeCount; ++index) {
        const auto outcome = static_cast<UpdateOutcome>(index);
        const std::string word = outcomeWord(outcome);
        EXPECT_TRUE(words.insert(word).second) << word << " names two outcomes";
        EXPECT_EQ(outcomeOfWord(word), outcome) << word;
        EXPECT_FALSE(outcomeText(outcome).isEmpty()) << word;
        // Bench scripts split on blanks and match whole words.
        EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << word;
    }
    EXPECT_EQ(outcomeOfWord("a newer program's word"), std::nullopt);
}

// The codes `--help` and the manual pages promise for each way an update ends.
TEST(OutcomeTableTest, EachEndHasTheExitCodeTheManualGives) {
    const std::pair<UpdateOutcome, int> promised[] = {
        {UpdateOutcome::Succeeded, 0},
        {UpdateOutcome::DeviceLost, 1},
        {UpdateOutcome::CompletionFailed, 1},
        {UpdateOutcome::Unanswered, 1},
        {UpdateOutcome::Gone, 2},
        {UpdateOutcome::AccessDenied, 3},
        {UpdateOutcome::ImageRefused, 4},
        {UpdateOutcome::EraseFailed, 5},
        {UpdateOutcome::BlockFailed, 6},
        {UpdateOutcome::Stopped, 7},
        {UpdateOutcome::None, 7},
        {UpdateOutcome::Busy, 8},
        {UpdateOutcome::BatteryRefused, 9},
        {UpdateOutcome::Declined, 10},
    };
    for (const auto& [outcome, code] : promised) {
        EXPECT_EQ(static_cast<int>(exitCodeOf(outcome)), code) << outcomeWord(outcome);
    }
}

// Records written by earlier versions keep their words; one no row knows is shown as written.
TEST(OutcomeTableTest, TheHistoryShowsEveryRecordsOutcome) {
    UpdateRecord record;
    record.ended = record.started;
    const std::pair<const char*, const char*> shown[] = {
        {"stopped", "остановлено"},
        {"succeeded", "успешно"},
        {"access-denied", "отказ: нет доступа к устройству"},
        {"something-newer", "something-newer"},
    };
    for (const auto& [word, text] : shown) {
        record.outcome = word;
        EXPECT_EQ(outcomeText(record).toStdString(), text);
    }
    record.ended.reset();
    EXPECT_EQ(outcomeText(record).toStdString(), "оборвано (нет записи о конце)");
}

}  // namespace
}  // namespace virlok
