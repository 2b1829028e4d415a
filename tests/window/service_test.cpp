// The maintenance commands: exact request bytes, stale bytes included.

#include <map>

#include "protocol/commands.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

using Bytes = std::map<std::size_t, std::uint8_t>;
struct Step {
    std::uint8_t command;
    Bytes set;  // the bytes this step writes; all others go out as the buffer held them
};
struct Sequence {
    const char* name;
    void (TMForm::*click)();
    std::vector<Step> steps;
};

const Bytes EraseWriteBits = {{Arg1, 0x1F},    {Arg2, 0x00},    {Arg3, 0x00},    {Arg4, 0x00},
                              {Data(0), 0x01}, {Data(1), 0x01}, {Data(2), 0xBB}, {Data(12), 0x77}};

const Sequence Sequences[] = {
    {"Стереть чип",
     &TMForm::Button2Click,
     {{Cmd::EraseMemory,
       {{Arg1, 0x00},
        {Arg2, 0x00},
        {Arg3, 0x10},
        {Arg4, 0x09},
        {Data(0), 0x00},
        {Data(1), 0x01},
        {Data(12), 0x77}}},
      {Cmd::EraseMemory, {{Data(1), 0x02}, {Data(2), 0xAA}, {Data(12), 0x77}}}}},
    {"стереть биты записи",
     &TMForm::B5Click,
     {{Cmd::Control, {{Arg1, 0x82}}}, {Cmd::EraseMemory, EraseWriteBits}}},
    {"Запись номера", &TMForm::Button4Click, {{Cmd::Control, {{Arg1, 0x81}}}}},
    {"Сереть биты опций",
     &TMForm::Button3Click,
     {{Cmd::Control, {{Arg1, 0x7D}}},
      {Cmd::OptionBits,
       {{Arg1, 0x00},
        {Arg2, 0x01},
        {Arg3, 0x06},
        {Arg4, 0x41},
        {Data(0), 0x09},
        {Data(1), 0x38}}}}},
    {"Button6",
     &TMForm::Button6Click,
     {{Cmd::Control, {{Arg1, 0x82}}}, {Cmd::Service20, {{Arg1, 0x09}, {Arg2, 0x01}}}}},
    {"Timer4", &TMForm::Timer4Timer, {{Cmd::EraseMemory, EraseWriteBits}, {Cmd::Finish, {}}}},
};

class ServiceTest : public VirlokFixture {
protected:
    // Bytes 1..23 as earlier requests might have left them, all different.
    Report staleRequest() const {
        Report request{};
        for (std::size_t i = 1; i < CommandByte; ++i) {
            request[i] = static_cast<std::uint8_t>(0x30 + i);
        }
        return request;
    }

    // As a poll tick leaves it; the session shows its state read-only, the test sets it up.
    void setSerialRead() {
        onSession([](SessionSide& side) { side.session.connection().SerialRead = true; });
    }
};

TEST_F(ServiceTest, EachSequenceSendsItsBytesOverWhatEarlierRequestsLeft) {
    for (const Sequence& sequence : Sequences) {
        const Report stale = staleRequest();
        onSession([&stale](SessionSide& side) { side.session.link().RequestReport = stale; });
        device->clearLog();

        (form.get()->*sequence.click)();
        settle();

        const std::vector<Report> requests = device->requests();
        ASSERT_EQ(requests.size(), sequence.steps.size()) << sequence.name;
        Report expected = stale;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            for (const auto& [position, value] : sequence.steps[i].set) {
                expected[position] = value;
            }
            expected[CommandByte] = sequence.steps[i].command;
            EXPECT_EQ(requests[i], expected) << sequence.name << ", request " << i + 1;
        }
    }
}

TEST_F(ServiceTest, ServiceRequestsAfterAPollTickCarryThePollsArguments) {
    pollTick();
    device->clearLog();
    form->B5Click();
    settle();
    const std::vector<Report> requests = device->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(
        (std::array{requests[0][Arg1], requests[0][Arg2], requests[0][Arg3], requests[0][Arg4]}),
        (std::array<std::uint8_t, 4>{0x82, 0x00, 0xFC, 0x02}));
}

TEST_F(ServiceTest, EraseChipCarriesTheDataTwoThatEarlierCommandsLeft) {
    form->Button2Click();
    settle();
    EXPECT_EQ(device->requests().front()[Data(2)], 0x00);

    form->B5Click();
    settle();
    device->clearLog();
    form->Button2Click();
    settle();
    EXPECT_EQ(device->requests().front()[Data(2)], 0xBB);
}

TEST_F(ServiceTest, PollRequestsCarryTheDataBytesOfEraseWriteBits) {
    form->B5Click();
    settle();
    device->clearLog();
    pollTick();
    for (const Report& request : device->requests()) {
        EXPECT_EQ(
            (std::array{request[Data(0)], request[Data(1)], request[Data(2)], request[Data(12)]}),
            (std::array<std::uint8_t, 4>{0x01, 0x01, 0xBB, 0x77}));
    }
}

TEST_F(ServiceTest, WriteNumberMakesTheNextTickReadTheSerialAgainEvenWhenItFailed) {
    pollTick();
    device->setSerial({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67});
    device->scheduleFaultFor(Cmd::Control, SimFault::GetFails, 3);

    form->Button4Click();
    EXPECT_FALSE(connectionState().SerialRead);
    EXPECT_EQ(lines().mid(1),
              (QStringList{QStringLiteral("Сбой чтения"), QStringLiteral("Ошибка протокола 20")}));

    device->clearLog();
    pollTick();
    EXPECT_EQ(requestsOf(Cmd::ReadSerial).size(), 1u);
    EXPECT_EQ(form->E1->text(), QStringLiteral("0123456789ABCDEF10325476"));
}

TEST_F(ServiceTest, Timer4SwitchesItselfOffAndReportsCompletion) {
    form->Timer4->setEnabled(true);
    form->Timer4Timer();
    EXPECT_FALSE(form->Timer4->enabled());
    settle();
    EXPECT_EQ(lines().last(), QStringLiteral("Process 0-6 completed!"));
}

// Without a device the first exchange raises its error before anything is sent; the default
// report shows it and the loop goes on.
TEST_F(ServiceTest, ClickWithoutADeviceShowsTheErrorAndSendsNothing) {
    bus.unplug(slot);
    settle();
    device->clearLog();
    setSerialRead();

    for (QPushButton* button :
         {form->Button2, form->B5, form->Button4, form->Button3, form->Button6}) {
        button->click();
    }
    settle();

    ASSERT_EQ(boxes.size(), 5u);
    for (const BoxRequest& box : boxes) {
        EXPECT_EQ(box.text, QStringLiteral("Устройство не подключено"));
        EXPECT_EQ(box.icon, BoxIcon::Error);
    }
    EXPECT_TRUE(device->transfers().empty());
    EXPECT_TRUE(connectionState().SerialRead);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Вирлок-18 подключен")});
}

TEST_F(ServiceTest, ButtonsReachTheirHandlers) {
    form->B5->click();
    form->Button4->click();
    settle();
    EXPECT_EQ(device->commands(),
              (std::vector<std::uint8_t>{Cmd::Control, Cmd::EraseMemory, Cmd::Control}));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace virlok::test
