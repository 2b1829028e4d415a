// The demo's device bench driven through its own controls, against the program's window: the
// update it lets through, the faults it arms, the devices and values it changes.

#include <algorithm>
#include <string>

#include "protocol/report.h"
#include "protocol/status_values.h"
#include "sim/demo/bench_faults.h"
#include "sim/demo/bench_values.h"
#include "sim/demo/device_bench.h"
#include "support/device_lines.h"
#include "support/form_fixture.h"

namespace virlok::test {
namespace {

const QString ReadFailed = QStringLiteral("Сбой чтения");
const QString ProtocolError68 = QStringLiteral("Ошибка протокола 68");
const QString WriteMismatch = QStringLiteral("Сбой записи");
const QString WriteRepeat = QStringLiteral("Повтор записи");
const QString Equal = QStringLiteral("совпадает с образом");
const QString NotEqual = QStringLiteral("не совпадает с образом");
const QString ValidMarker = QStringLiteral("1 (0x01)");
const QString ErasedMarker = QStringLiteral("136 (0x88)");
constexpr int UpdateLimitMs = 60'000;

// The bench plugs its Вирлок-18 in before the window starts, as the demo does; the transfers
// run at full speed and the window has polled the device once.
class DemoBenchTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        bench = std::make_unique<DeviceBench>(bus);
        bench->latencyMs->setValue(0);
        openForm();
        ASSERT_TRUE(runUntil([this] { return form->B1->isEnabled(); })) << "no poll tick";
        // The rest of that tick's fields.
        settle();
    }

    void TearDown() override {
        FormFixture::TearDown();
        bench.reset();
    }

    void chooseFault(BenchFault fault) {
        const auto kinds = benchFaultKinds();
        const auto found =
            std::find_if(kinds.begin(), kinds.end(),
                         [fault](const BenchFaultKind& kind) { return kind.fault == fault; });
        ASSERT_NE(found, kinds.end());
        bench->fault->setCurrentIndex(static_cast<int>(found - kinds.begin()));
    }

    bool updateEnds() {
        return runUntil([this] { return lines().contains(Succeeded) || lines().contains(Stopped); },
                        UpdateLimitMs);
    }

    // The device's memory as the bench shows it now. Its own timer is not waited for: where the
    // memory ends as it began, its last showing would prove nothing.
    bool benchShows(const QString& marker, const QString& program) {
        bench->refresh();
        return bench->marker->text() == marker && bench->program->text() == program;
    }

    std::size_t pluggedIn() {
        return onSession([](SessionSide& side) {
            const auto devices = side.devices.devices();
            return static_cast<std::size_t>(
                std::count_if(devices.begin(), devices.end(),
                              [](const HidDevice* device) { return device->isPluggedIn(); }));
        });
    }

    std::unique_ptr<DeviceBench> bench;
};

TEST_F(DemoBenchTest, UpdateAtFullSpeedLeavesTheImageAndAValidMarker) {
    EXPECT_EQ(bench->program->text(), NotEqual);

    form->B1->click();
    ASSERT_TRUE(updateEnds());

    EXPECT_EQ(lines(), (QStringList{Connected, EraseOk, Succeeded}));
    EXPECT_TRUE(benchShows(ValidMarker, Equal))
        << bench->marker->text().toStdString() << ", " << bench->program->text().toStdString();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DemoBenchTest, DisarmedFaultsLeaveTheUpdateAlone) {
    chooseFault(BenchFault::WrongSum);
    bench->arm->click();
    chooseFault(BenchFault::UnplugDuringUpdate);
    bench->faultCount->setValue(1);
    bench->arm->click();
    bench->disarm->click();

    form->B1->click();
    ASSERT_TRUE(updateEnds());

    EXPECT_EQ(lines().last(), Succeeded);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DemoBenchTest, PlugButtonsMoveBothDevicesOnAndOffTheBus) {
    bench->virlokPlug->click();
    EXPECT_EQ(bench->virlokState->text(), QStringLiteral("отключено"));
    EXPECT_EQ(bench->virlokPlug->text(), QStringLiteral("Подключить"));
    ASSERT_TRUE(runUntil([this] { return lines().contains(Disconnected); }));
    EXPECT_EQ(activeDevice(), nullptr);

    bench->virlokPlug->click();
    ASSERT_TRUE(runUntil([this] { return !lines().isEmpty() && lines().last() == Connected; }));
    EXPECT_NE(activeDevice(), nullptr);

    bench->otherPlug->click();
    settle();
    EXPECT_EQ(bench->otherState->text(), QStringLiteral("подключено"));
    EXPECT_EQ(pluggedIn(), 2u);
    bench->otherPlug->click();
    settle();
    EXPECT_EQ(bench->otherState->text(), QStringLiteral("отключено"));
    EXPECT_EQ(pluggedIn(), 1u);
    EXPECT_NE(activeDevice(), nullptr);
}

TEST_F(DemoBenchTest, BatteryAndSerialReachTheWindow) {
    bench->batteryRaw->setValue(3000);
    EXPECT_EQ(bench->batteryShown->text(), QStringLiteral("= 3277 мВ"));
    EXPECT_TRUE(runUntil([this] { return form->L3->text() == QStringLiteral("3277мВ"); }));

    EXPECT_EQ(form->E1->text(), bench->serial->text());
    bench->serial->setText("12345");
    EXPECT_FALSE(bench->serialApply->isEnabled());
    const QString serial = QStringLiteral("0123456789ABCDEF01234567");
    bench->serial->setText(serial);
    ASSERT_TRUE(bench->serialApply->isEnabled());
    bench->serialApply->click();
    // The window reads the serial number once a connection.
    bench->virlokPlug->click();
    settle();
    bench->virlokPlug->click();
    EXPECT_TRUE(runUntil([&] { return form->E1->text() == serial; }))
        << form->E1->text().toStdString();
}

struct ArmedFaultCase {
    const char* name;
    BenchFault fault;
    QStringList lines;
    QStringList boxes;
    QString marker;
    // The bench's armed-fault line once the update is over: the fault has run its course.
    QString armedAfter;
};

void PrintTo(const ArmedFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class ArmedFaultTest : public DemoBenchTest,
                       public ::testing::WithParamInterface<ArmedFaultCase> {};

// Each fault as armed with the count the bench offers for it, then the update clicked.
TEST_P(ArmedFaultTest, EndsTheUpdateTheWayTheProgramReportsIt) {
    const ArmedFaultCase& c = GetParam();
    chooseFault(c.fault);
    bench->arm->click();

    form->B1->click();
    EXPECT_TRUE(runUntil([&] { return lines() == c.lines; }, UpdateLimitMs))
        << lines().join(" | ").toStdString();
    // A box the session sent after its last line.
    settle();

    QStringList boxTexts;
    for (const BoxRequest& box : boxes) {
        boxTexts.append(box.text);
    }
    EXPECT_EQ(boxTexts, c.boxes);
    EXPECT_TRUE(benchShows(c.marker, NotEqual))
        << bench->marker->text().toStdString() << ", " << bench->program->text().toStdString();
    EXPECT_TRUE(runUntil([&] { return bench->armed->text() == c.armedAfter; }))
        << bench->armed->text().toStdString();
}

std::string caseName(const ::testing::TestParamInfo<ArmedFaultCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Bench, ArmedFaultTest,
    ::testing::Values(
        ArmedFaultCase{"NotReady",
                       BenchFault::NotReady,
                       {Connected, EraseOk, QStringLiteral("команда 68"), Stopped},
                       {},
                       ErasedMarker,
                       QStringLiteral("Сработало: Не готово (раз: 3)")},
        ArmedFaultCase{"ReadFailure",
                       BenchFault::ReadFailure,
                       {Connected, EraseOk, ReadFailed, ProtocolError68, Stopped},
                       {},
                       ErasedMarker,
                       QStringLiteral("Сработало: Сбой чтения (раз: 3)")},
        ArmedFaultCase{"WrongEcho",
                       BenchFault::WrongEcho,
                       {Connected, EraseOk, WriteMismatch, WriteRepeat, WriteMismatch, WriteRepeat,
                        WriteMismatch, WriteRepeat, WriteMismatch, WriteRepeat, Stopped},
                       {QStringLiteral("Ошибка записи")},
                       ErasedMarker,
                       QStringLiteral("Сработало: Неверное эхо (раз: 4)")},
        ArmedFaultCase{"WrongSum",
                       BenchFault::WrongSum,
                       {Connected, EraseOk, Stopped},
                       {QStringLiteral("Сбой записи 1 ")},
                       ErasedMarker,
                       QStringLiteral("Сработало: Неверная сумма блока (раз: 1)")},
        // The firmware is marked not valid before the erase is asked for, so a refused erase
        // leaves the program whole but no longer marked valid.
        ArmedFaultCase{"EraseFailure",
                       BenchFault::EraseFailure,
                       {Connected, QStringLiteral("Сбой очистки"), Stopped},
                       {},
                       ErasedMarker,
                       QStringLiteral("Сработало: Сбой очистки (раз: 1)")},
        ArmedFaultCase{"InputReport",
                       BenchFault::InputReport,
                       {Connected, EraseOk, Stopped},
                       {},
                       ErasedMarker,
                       QStringLiteral("Сработало: Входной отчёт (блоков: 3584)")},
        ArmedFaultCase{"UnplugDuringUpdate",
                       BenchFault::UnplugDuringUpdate,
                       {Connected, EraseOk, ReadFailed, ProtocolError68, Stopped, Disconnected},
                       {},
                       ErasedMarker,
                       QStringLiteral("Сработало: Отключение во время прошивки (блоков: 3584)")}),
    caseName);

// The armed-fault line follows the device: what is left of a fault the update met only in part,
// the sum of a fault armed twice, one interruption put in place of the other.
TEST_F(DemoBenchTest, ArmedLineTellsWhatIsLeft) {
    chooseFault(BenchFault::NotReady);
    bench->faultCount->setValue(5);
    bench->arm->click();
    EXPECT_EQ(bench->armed->text(), QStringLiteral("Взведено: Не готово (раз: 5)"));

    form->B1->click();
    ASSERT_TRUE(updateEnds());
    EXPECT_TRUE(runUntil([this] {
        return bench->armed->text() == QStringLiteral("Взведено: Не готово (раз: 5, осталось: 2)");
    })) << bench->armed->text().toStdString();

    bench->disarm->click();
    EXPECT_EQ(bench->armed->text(), QStringLiteral("Ничего не взведено"));

    chooseFault(BenchFault::WrongSum);
    bench->arm->click();
    bench->arm->click();
    chooseFault(BenchFault::InputReport);
    bench->faultCount->setValue(7);
    bench->arm->click();
    chooseFault(BenchFault::UnplugDuringUpdate);
    bench->faultCount->setValue(9);
    bench->arm->click();
    EXPECT_EQ(bench->armed->text(),
              QStringLiteral("Взведено: Неверная сумма блока (раз: 2)\n"
                             "Взведено: Отключение во время прошивки (блоков: 9)"));
}

// What the user types is what the window will show: the same text through the window's own
// rendering of the bytes.
TEST(BenchSerialTest, ShownTextComesBackThroughTheWindowsRendering) {
    struct Case {
        std::string typed;
        std::string shown;
    };
    for (const Case& c : {Case{"0123456789ABCDEF01234567", "0123456789ABCDEF01234567"},
                          Case{"180000000000000000012345", "180000000000000000012345"},
                          Case{"abcdef0123456789abcdef01", "ABCDEF0123456789ABCDEF01"}}) {
        const auto serial = serialFromShownText(c.typed);
        ASSERT_TRUE(serial.has_value()) << c.typed;
        Report answer{};
        std::copy(serial->begin(), serial->end(), answer.begin() + 1);
        EXPECT_EQ(serialText(answer), c.shown);
    }
}

TEST(BenchSerialTest, AnythingButTwentyFourHexDigitsIsRefused) {
    for (const char* text : {"", "0123456789ABCDEF0123456", "0123456789ABCDEF012345678",
                             "0123456789ABCDEF0123456G", "0123456789ABCDEF 1234567"}) {
        EXPECT_FALSE(serialFromShownText(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace virlok::test
