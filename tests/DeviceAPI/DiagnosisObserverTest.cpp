// The diagnosis observer on a scripted aspect: the slave's status word, its cyclic data
// (whether S-0-0390 is mapped and what it holds) and its service channel are set by the
// test; what it reports is read from the published diagnostics and the runtime log.

#include "DeviceAPI/DiagnosisObserver.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Support/DiagnosticsRecord.hpp"
#include "fakes/FakeQ519BusAspect.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Element = DeviceAPI::BusParameterElement::Type;
using Handle = DeviceAPI::BusParameterListHandleType;
using Result = DeviceAPI::DeviceApiResult::Type;

// The two bits are independent and may be set together; the observer then reports an error, not a
// warning.
constexpr std::uint16_t WarningBit = 0x0040;
constexpr std::uint16_t ErrorBit = 0x0080;
// Comes back as the first parameter of each report and as the address in the log texts.
constexpr std::uint32_t Address = 3;

// The slave's side of the cyclic connection to the master: whether S-0-0390 is in it and
// what it holds this cycle.
class ScriptedEstablisher : public Sercos::Master::ConnectionEstablisher {
public:
    explicit ScriptedEstablisher(DeviceAPI::BusAspectIf& device) : ConnectionEstablisher(device) {}

    bool isIdnMappedInProducerConnection(const ConnectionEstablisher* target, const Sercos::IDN& idn,
                                         Element element) const override
    {
        // True only for the exact question: the master's establisher, the diagnostic number and
        // its operation data. A wrong question looks like an unmapped number, so the test then
        // sees a generic report where it expects a specific one.
        return mapped && target == master && idn == Sercos::IDN::DiagnosticNumber &&
               element == DeviceAPI::BusParameterElement::OperationData;
    }
    void readIdnValueFromConsumerConnection(const ConnectionEstablisher* target, const Sercos::IDN& idn,
                                            std::uint16_t* dest, std::uint32_t destSize) const override
    {
        // Counted before the check below, so failed attempts are included.
        ++cyclicReads;
        // A scripted failure and a wrong request end in the same exception. The mapped flag is not
        // consulted, so a read without a mapping would still succeed and be seen in the counter.
        if (throwOnRead || target != master || idn != Sercos::IDN::DiagnosticNumber) {
            throw Sercos::Master::ConnectionsException_ConnectionPartnerNotFound("");
        }
        // Sizes are in bytes although dest points to 16-bit words: the four-byte number fills two
        // of them. The minimum keeps the copy inside both the destination and the number.
        std::memcpy(dest, &number, std::min<std::uint32_t>(destSize, sizeof(number)));
    }

    // Set by the fixture and only compared, never dereferenced. It tells the establisher which
    // target to accept.
    const ConnectionEstablisher* master = nullptr;
    bool mapped = false;
    bool throwOnRead = false;
    std::uint32_t number = 0;
    mutable int cyclicReads = 0;
};

// The aspect as the observer sees it, with a service channel that records what is read
// over it and answers with the number the test sets.
class ObservedAspect : public Fakes::FakeQ519BusAspect {
public:
    ObservedAspect()
    {
        physicalSlaveConnectionState = PhysicalSlaveConnected;
        slaveTopologicalAddress = Address;
        // The base class hands out this establisher, so the observer's questions about cyclic data
        // end up at the scripted one.
        establisher = &scripted;
    }

    Result readAsyncDataBlocking(unsigned int idn, Element element, unsigned short* data,
                                 unsigned int length) const override
    {
        // Forwards without recording. Declaring the handle overload alone would hide this one from
        // callers using the ObservedAspect type.
        return FakeQ519BusAspect::readAsyncDataBlocking(idn, element, data, length);
    }
    Result readAsyncDataBlocking(Handle handle, Element element, unsigned short* data,
                                 unsigned int length) const override
    {
        // Recorded before the result is looked at, so refused requests appear in the list as well.
        serviceChannelReads.push_back({handle, element, length});
        // On a refusal the buffer stays as the caller left it, so the observer has to go by the
        // result and not by the data.
        if (serviceChannelResult == DeviceAPI::DeviceApiResult::Success) {
            std::memcpy(data, &serviceChannelNumber, std::min<unsigned int>(length, sizeof(serviceChannelNumber)));
        }
        return serviceChannelResult;
    }

    struct Read {
        Handle handle;
        Element element;
        unsigned int length;
    };
    // Receives the aspect while that is still being constructed; the base part already exists at
    // this point, because bases are built before members.
    ScriptedEstablisher scripted{*this};
    Result serviceChannelResult = DeviceAPI::DeviceApiResult::Success;
    std::uint32_t serviceChannelNumber = 0;
    mutable std::vector<Read> serviceChannelReads;
};

class MasterWithEstablisher : public Fakes::FakeSercosMasterFacade {
public:
    Sercos::Master::ConnectionEstablisher* getMasterConnectionEstablisher() override { return &establisher; }
    // Its address is the master's identity: the fixture stores it in the scripted establisher,
    // which accepts no other target.
    Sercos::Master::ConnectionEstablisher establisher;
};

class DiagnosisObserverTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    DiagnosisObserverTest()
    {
        aspect.scripted.master = &master.establisher;
        // The record is shared beyond this fixture, so entries left by earlier tests must go
        // before the first check.
        Support::Diagnostics::clear();
    }

    // The diagnostics published since the last call: index and the first two parameters.
    struct Report {
        // Expected values are 213 for an error with a number, 214 for a warning with one, 215 for
        // a generic error and 216 for a generic warning. The first parameter is the topological
        // address, the second the diagnostic number, which is 0 in generic reports.
        std::uint32_t index;
        std::uint64_t first;
        std::uint64_t second;
        bool operator==(const Report&) const = default;
    };
    static std::vector<Report> reports()
    {
        std::vector<Report> all;
        for (const auto& publication : Support::Diagnostics::published()) {
            all.push_back({publication.messageIndex, publication.parameters[0], publication.parameters[1]});
        }
        // Emptied only after copying, so the next call starts from nothing and a report is never
        // counted twice.
        Support::Diagnostics::clear();
        return all;
    }

    // Plays one pass of the motion task. The status word, and any scripted number, must be in
    // place before check runs, since the observer reads them there; its reports are available on
    // return.
    void cycle(std::uint16_t statusWord)
    {
        aspect.deviceStatusWord = statusWord;
        observer.check();
    }

    MasterWithEstablisher master;
    ObservedAspect aspect;
    Diagnostic::DiagnosticPublisher publisher;
    Diagnostic::DiagnosticLogger logger{&publisher};
    // Declared last because it is given the master, the aspect and the logger. Members are
    // destroyed in reverse order, so it also goes first, while these still exist.
    DeviceAPI::DiagnosisObserver observer{master, &aspect, &logger};
};

TEST_F(DiagnosisObserverTest, AWarningWithoutTheNumberInTheCyclicDataIsReportedOnceAsGeneric)
{
    for (int i = 0; i < 5; ++i) {
        cycle(WarningBit);
    }
    EXPECT_EQ(reports(), (std::vector<Report>{{216, Address, 0}}));
    EXPECT_EQ(loggedTexts(), std::vector<std::string>{
                                 "C2D from Sercos slave at Topological Address 3: diagnostic number not mapped"});
    EXPECT_EQ(observer.getNumberOfAllPrintedMessages(), 1u);
    EXPECT_TRUE(aspect.serviceChannelReads.empty()) << "the motion task must not wait for the service channel";
    // Once the mapping question is answered with no, a cyclic read is not even attempted.
    EXPECT_EQ(aspect.scripted.cyclicReads, 0);
}

TEST_F(DiagnosisObserverTest, TheNumberIsTakenFromTheCyclicDataWhenTheSlaveSendsIt)
{
    aspect.scripted.mapped = true;
    aspect.scripted.number = 0xC0DE1234u;
    cycle(ErrorBit);
    cycle(ErrorBit);
    EXPECT_EQ(reports(), (std::vector<Report>{{213, Address, 0xC0DE1234u}}));
    EXPECT_EQ(loggedTexts(), std::vector<std::string>{
                                 "C1D from Sercos slave at Topological Address 3: diagnostic number 0xc0de1234"});
    EXPECT_TRUE(aspect.serviceChannelReads.empty());
    // Two cycles, two reads, one report: the number is fetched again while the error persists,
    // which is how a changed number can be noticed.
    EXPECT_EQ(aspect.scripted.cyclicReads, 2);

    cycle(0);
    aspect.scripted.number = 0x17u;
    cycle(WarningBit);
    EXPECT_EQ(reports(), (std::vector<Report>{{214, Address, 0x17u}}));
    // Holds only the new line: loggedTexts, like reports, returns what was added since its last
    // call. The number is padded to eight hexadecimal digits.
    EXPECT_EQ(loggedTexts(), std::vector<std::string>{
                                 "C2D from Sercos slave at Topological Address 3: diagnostic number 0x00000017"});
    EXPECT_TRUE(aspect.serviceChannelReads.empty());
}

TEST_F(DiagnosisObserverTest, AnErrorWhoseNumberCannotBeTakenFromTheCycleIsGeneric)
{
    // Not mapped, and mapped but without a connection to read it from.
    cycle(ErrorBit);
    EXPECT_EQ(reports(), (std::vector<Report>{{215, Address, 0}}));
    // A cycle without a diagnosis ends the first error. Otherwise the second generic error would
    // count as persisting and publish nothing.
    cycle(0);
    aspect.scripted.mapped = true;
    // The mapping question now says yes but the read throws. The observer has to catch this and
    // fall back to the generic report, with the same log text as for an unmapped number.
    aspect.scripted.throwOnRead = true;
    cycle(ErrorBit);
    EXPECT_EQ(reports(), (std::vector<Report>{{215, Address, 0}}));
    EXPECT_EQ(loggedTexts(),
              (std::vector<std::string>{
                  "C1D from Sercos slave at Topological Address 3: diagnostic number not mapped",
                  "C1D from Sercos slave at Topological Address 3: diagnostic number not mapped"}));
    EXPECT_TRUE(aspect.serviceChannelReads.empty());
}

TEST_F(DiagnosisObserverTest, ReportsEachChangeOfNumberOrTypeAndNothingForNumberZero)
{
    aspect.scripted.mapped = true;
    struct Step {
        std::uint16_t statusWord;
        std::uint32_t number;
        std::vector<Report> reported;
    };
    // The rows build on each other, because the observer remembers the last diagnosis between
    // cycles; reordering them changes what is expected.
    const Step steps[] = {
        {ErrorBit, 0, {}},                            // a specific error with number 0 is not reported
        {ErrorBit, 0x11, {{213, Address, 0x11}}},     // its number arrives
        {ErrorBit, 0x22, {{213, Address, 0x22}}},     // another number: another report
        {ErrorBit, 0x22, {}},                         // persists
        {WarningBit, 0x22, {{214, Address, 0x22}}},   // same number, error to warning
        {ErrorBit | WarningBit, 0x22, {{213, Address, 0x22}}}, // and back: the error bit rules
        {0, 0x22, {}},                                // gone
        {ErrorBit, 0x22, {{213, Address, 0x22}}},     // back with the same number: reported again
    };
    for (const Step& step : steps) {
        aspect.scripted.number = step.number;
        cycle(step.statusWord);
        EXPECT_EQ(reports(), step.reported) << std::hex << step.statusWord << " " << step.number;
    }
    // Rows two, three, five, six and eight report. The error with number 0, the persisting one and
    // the cleared one add nothing.
    EXPECT_EQ(observer.getNumberOfAllPrintedMessages(), 5u);
}

TEST_F(DiagnosisObserverTest, GenericDiagnosesChangeOnlyWithTheirType)
{
    cycle(WarningBit);
    cycle(ErrorBit | WarningBit);
    cycle(ErrorBit);
    cycle(WarningBit);
    // Four cycles give three reports: the second and third are both errors, as the error bit
    // outranks the warning bit, so dropping the warning bit changes nothing. A change of type is
    // reported without a clean cycle between.
    EXPECT_EQ(reports(), (std::vector<Report>{{216, Address, 0}, {215, Address, 0}, {216, Address, 0}}));
}

TEST_F(DiagnosisObserverTest, AResetReportsAPersistingDiagnosisAgain)
{
    aspect.scripted.mapped = true;
    aspect.scripted.number = 0x99;
    cycle(ErrorBit);
    cycle(ErrorBit);
    // Forgets the remembered diagnosis, so the next cycle treats the same error as new. The
    // message counter is not reset, which is why it reaches 4 at the end.
    observer.resetBusDeviceDiagnosis();
    cycle(ErrorBit);
    cycle(ErrorBit);
    EXPECT_EQ(reports(), (std::vector<Report>{{213, Address, 0x99}, {213, Address, 0x99}}));

    aspect.scripted.mapped = false;
    cycle(WarningBit);
    observer.resetBusDeviceDiagnosis();
    cycle(WarningBit);
    EXPECT_EQ(reports(), (std::vector<Report>{{216, Address, 0}, {216, Address, 0}}));
    EXPECT_EQ(observer.getNumberOfAllPrintedMessages(), 4u);
}

TEST_F(DiagnosisObserverTest, AnAspectWithoutSlaveFailsTheReportNotTheObserverState)
{
    aspect.physicalSlaveConnectionState = Fakes::FakeDeviceBusAspect::PhysicalSlaveNotConnected;
    // The exception leaves check before the diagnosis is remembered or counted. Had it been
    // remembered, the same error after reconnecting would pass for a persisting one and never be
    // reported.
    EXPECT_THROW(cycle(ErrorBit), DeviceAPI::DeviceApiException);
    EXPECT_EQ(observer.getNumberOfAllPrintedMessages(), 0u);
    aspect.physicalSlaveConnectionState = Fakes::FakeDeviceBusAspect::PhysicalSlaveConnected;
    cycle(ErrorBit);
    EXPECT_EQ(reports(), (std::vector<Report>{{215, Address, 0}}));
}

TEST_F(DiagnosisObserverTest, TheNumberIsReadOverTheServiceChannelOnlyWhenAskedFor)
{
    aspect.serviceChannelNumber = 0x00ABCDEFu;
    // No cycle is needed: this call goes over the service channel by itself, unlike check, which
    // stays off it.
    EXPECT_EQ(observer.getErrorCodeFromDiagnosticNumber(), 0x00ABCDEFu);
    // An assertion, because the lines below index the first entry.
    ASSERT_EQ(aspect.serviceChannelReads.size(), 1u);
    EXPECT_EQ(aspect.serviceChannelReads[0].handle, Handle::DiagnosticNumber);
    EXPECT_EQ(aspect.serviceChannelReads[0].element, DeviceAPI::BusParameterElement::OperationData);
    EXPECT_EQ(aspect.serviceChannelReads[0].length, 4u);

    for (const Result refused : {DeviceAPI::DeviceApiResult::RequestTimedOut, DeviceAPI::DeviceApiResult::InvalidIdn}) {
        // The channel still holds 0x00ABCDEF but does not deliver it. A refusal surfaces as the
        // value 65535, not as an exception.
        aspect.serviceChannelResult = refused;
        EXPECT_EQ(observer.getErrorCodeFromDiagnosticNumber(), 65535u) << refused;
    }
}

TEST_F(DiagnosisObserverTest, TellsWhetherTheSlaveSendsItsNumberCyclically)
{
    EXPECT_FALSE(observer.isDiagnosticNumberMappedInCyclicCommunication());
    aspect.scripted.mapped = true;
    // No cycle runs between the two questions, so the answer comes from the current mapping and
    // not from a remembered one.
    EXPECT_TRUE(observer.isDiagnosticNumberMappedInCyclicCommunication());
}

} // namespace
