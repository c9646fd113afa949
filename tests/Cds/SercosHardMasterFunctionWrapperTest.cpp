// The Sercos externals over the fakes of the bus master and the hardware manager: what each
// reads and writes, its result codes, its failures, and records a PLC should not send.

#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosStateMachineError.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"
#include "fakes/FakePhysicalSlave.hpp"
#include "fakes/FakePlcCaller.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using Phase = Sercos::Master::PhaseNumerical;
using Request = Fakes::FakeSercosMasterFacade::IdnRequest;
using Result = DeviceAPI::DeviceApiResult::Type;

// Calls the Sercos wrapper's methods directly with PLC records and checks the fields they leave
// behind. The fixture puts fakes behind the wrapper: a bus master, a hardware manager, a motion
// task and one slave with a service channel. A test sets the state of the fakes, fills a record,
// calls the method and compares the record and the requests the fakes noted. Failures are injected
// by operation name. The later tests check that an exception from below becomes a result code, and
// that records with null pointers are refused before a request goes out.
constexpr int TraceInstance = 5;
// Preset in output fields. A field that still holds it after a call was not written, and the
// result codes expected here differ from it.
constexpr std::int32_t Untouched = 4711;

// Gives each reading a different fixed value, so that a wrapper method asking for the wrong one is
// noticed. Setting fails makes the readings and resets throw, which is how the tests inject a
// motion task failure.
class FakeMotionTask : public RTMotionProcess::MotionTaskIf {
public:
    // The comma operator runs hit() first, so a failing task throws before a value is returned.
    double getMotionCycleTaskLoadOfLastCycle() const override { return hit(), 0.25; }
    std::int32_t getLowestIdleTimeOnSercosCycleEver() override { return hit(), -12; }
    std::int32_t getIdleTimeOnSercosInLastCycle() override { return hit(), 340; }
    std::uint32_t getCycleTimeViolationCounter() override { return hit(), 3u; }
    // Both resets raise the same counter; a test that calls each once expects 2.
    void resetCycleTimeViolationCounter() override { hit(), ++resets; }
    void resetLowestIdleTimeOnSercosRecorded() override { hit(), ++resets; }
    void activateCycleTimeViolationLogger() override {}
    void deactivateCycleTimeViolationLogger() override {}

    bool fails = false;
    int resets = 0;

private:
    // It is const so that the const reading above can call it too.
    void hit() const
    {
        if (fails) {
            throw Util::Exception("motion task refuses");
        }
    }
};

// A type plate with a recognizable value in each field it sets. The firmware text can be chosen,
// so that a test can pass one longer than the record's field.
class Plate : public Fakes::FakeTypePlate {
public:
    explicit Plate(std::uint16_t sercosAddress, std::string firmware = "FW 1.2")
    {
        firmwareVersion = std::move(firmware);
        hardwareVersion = "HW 3";
        deviceSerialNumber = "SN 42";
        deviceName = "not copied";
        vendorCode = 0x2B;
        vendorDeviceId = "VD-7";
        applicationType = "drive";
        setAddress(sercosAddress);
    }
};

// Stands for the bus's picture of its slaves. The map owns the plates and hands out bare pointers,
// which stay valid as long as the map keeps the entry. An address without a plate gives null, as
// for a slave that supplied none.
class Snapshot : public Sercos::Master::PhysicalDeviceInfoSnapshotIf {
public:
    unsigned int getPhysicalSlaveCount() const override { return count; }
    DeviceAPI::TypePlateIf* getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress address) override
    {
        // Noted before the search, so addresses without a plate are recorded too and a test can
        // count how many were asked for.
        asked.push_back(address.getValue());
        const auto found = plates.find(address.getValue());
        return found != plates.end() ? found->second.get() : nullptr;
    }
    unsigned int count = 0;
    std::map<std::uint32_t, std::unique_ptr<Plate>> plates;
    std::vector<std::uint32_t> asked;
};

// Builds the wrapper over connected fakes. By default one slave sits at topological address 1,
// other addresses have none, and IDN requests are answered with 0.
class SercosWrapper : public ::testing::Test {
protected:
    SercosWrapper()
    {
        master.hardware = &hardware;
        master.motionTask = &task;
        master.slavesFaked = true;
        master.slaves[1] = &slave;
        // Goes through the member answer at each call, so a test can replace the answer later
        // without touching the fake again.
        master.onIdn = [this](const Request& r) { return answer(r); };
    }

    // Makes the named operation of the bus master or the hardware manager throw.
    void failing(std::string_view operation)
    {
        // The name is copied into a string that the lambda keeps, because a view could point to
        // text that is gone by the time the fault is asked.
        const std::string name(operation);
        auto thrower = [name](std::string_view called) {
            if (called == name) {
                throw Util::Exception("injected");
            }
        };
        // Both fakes get the same thrower, so a test need not say which of them owns the
        // operation. An earlier fault hook is replaced.
        master.fault = thrower;
        hardware.fault = thrower;
    }

    Fakes::FakeSercosMasterFacade master;
    Fakes::FakeCoSeMaFacade hardware;
    FakeMotionTask task;
    Fakes::FakeServiceChannelFacade channel;
    // Keeps a pointer to the channel, which is therefore declared before it.
    Fakes::FakePhysicalSlave slave{0, 1, &channel};
    std::function<Result(const Request&)> answer = [](const Request&) { return static_cast<Result>(0); };
    // Has no PLC caller, so its requests are placed for an unknown application; tests that need a
    // caller build their own wrapper.
    Cds::SercosHardMasterFunctionWrapper wrapper{master};
};

// ---------------------------------------------------------------------------------------
// Phases and state

TEST_F(SercosWrapper, APhaseSetTranslatesThePlcPhaseAndRefusesOthersWithoutRequest)
{
    struct Row {
        std::int32_t phase;
        std::int32_t result;
        Phase::Type desired;
    };
    // The 10 is a PLC state but not a phase, so it is refused here although a state query may
    // return it.
    const Row rows[] = {{-1, 0, Phase::Nrt}, {4, 0, Phase::Cp4}, {0, 0, Phase::Cp0},
                        {5, -399, Phase::Cp2}, {-2, -399, Phase::Cp2}, {-5, -399, Phase::Cp2}, {10, -399, Phase::Cp2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase);
        // Reset for each row to Cp2, which no accepted row asks for, so a refused phase shows by
        // leaving it unchanged.
        master.desiredPhase = Phase::Cp2;
        tagfc_sercosphaseset_struct r{row.phase, Untouched};
        wrapper.sercosphaseset(&r);
        EXPECT_EQ(r.result, row.result);
        EXPECT_EQ(master.desiredPhase.load(), row.desired);
    }
}

TEST_F(SercosWrapper, TheStateIsThePlcStateOfTheActualPhase)
{
    const std::pair<Phase::Type, std::int32_t> rows[] = {{Phase::Error, 11}, {Phase::Init, 10}, {Phase::Nrt, -1},
                                                         {Phase::Cp0, 0},    {Phase::Cp3, 3},   {Phase::Cp4, 4}};
    for (const auto& [phase, state] : rows) {
        master.actualPhase = phase;
        tagfc_sercosstateget_struct r{Untouched, Untouched};
        wrapper.sercosstateget(&r);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.state, state);
    }
    // The value -3 lies in a gap of the enumeration between Error (-5) and Init (-2). It has no
    // PLC state, so the result is -399 and the state field is not written.
    master.actualPhase = static_cast<Phase::Type>(-3);
    tagfc_sercosstateget_struct r{Untouched, Untouched};
    wrapper.sercosstateget(&r);
    EXPECT_EQ(r.result, -399);
    EXPECT_EQ(r.state, Untouched);
}

TEST_F(SercosWrapper, TheDesiredPhaseIsReportedOnlyWhenItIsAPhase)
{
    master.desiredPhase = Phase::Cp3;
    tagfc_sercosdesiredphaseget_struct r{Untouched, Untouched};
    wrapper.sercosdesiredphaseget(&r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.phase, 3);

    // Error can be reported as a state but is no phase that could be desired, so this query
    // refuses it.
    master.desiredPhase = Phase::Error;
    r = {Untouched, Untouched};
    wrapper.sercosdesiredphaseget(&r);
    EXPECT_EQ(r.result, -399);
    EXPECT_EQ(r.phase, Untouched);
}

// These two records have no separate result field: the value itself comes back, so a failure has
// to show up in the same field.
TEST_F(SercosWrapper, PhaseErrorsArriveAsFunctionValues)
{
    master.phaseChangeErrorNumber = -5;
    master.phaseBeforeError = Phase::Cp2;
    tagfc_getphaseuperror_struct error{Untouched};
    wrapper.getphaseuperror(&error);
    EXPECT_EQ(error.errorNumber, -5);
    tagfc_getphasebeforeerror_struct before{Untouched};
    wrapper.getphasebeforeerror(&before);
    EXPECT_EQ(before.state, 2);

    // The phase before the error is translated as a state, so Init becomes 10 and is not refused.
    master.phaseBeforeError = Phase::Init;
    wrapper.getphasebeforeerror(&before);
    EXPECT_EQ(before.state, 10);
}

TEST_F(SercosWrapper, AStartTimeIsAskedForOnceAndBothWordsComeFromThatAnswer)
{
    // The two words differ, so a swap of first and second would be noticed.
    master.startTimeCp2 = {1234, 567};
    master.startTimeCp3 = {99, 1};
    tagfc_getstarttimecp2_struct cp2{Untouched, 1, 1};
    wrapper.getstarttimecp2(&cp2);
    EXPECT_EQ(cp2.result, 0);
    EXPECT_EQ(cp2.firstWord, 1234u);
    EXPECT_EQ(cp2.secondWord, 567u);
    // One ask for both words matters because two asks could mix the halves of two different
    // recordings.
    EXPECT_EQ(master.startTimeAsks.load(), 1u);

    tagfc_getstarttimecp3_struct cp3{Untouched, 1, 1};
    wrapper.getstarttimecp3(&cp3);
    EXPECT_EQ(cp3.firstWord, 99u);
    EXPECT_EQ(cp3.secondWord, 1u);
    // The counter is shared by both phases, so it reads 2 after one call for each.
    EXPECT_EQ(master.startTimeAsks.load(), 2u);
}

TEST_F(SercosWrapper, AStartTimeNotRecordedYetIsZeroAndNoFailure)
{
    Util::Trace::Capture capture(TraceInstance);
    master.fault = [](std::string_view op) {
        if (op == "getStartTimeCP2" || op == "getStartTimeCP3") {
            // This exception only says that the phase has not been reached yet. The wrapper
            // answers it with result 0 and zero words, unlike other failures, which give -8000.
            throw Sercos::Master::SercosStateMachine_TimeNotRecorded("not yet");
        }
    };
    tagfc_getstarttimecp2_struct cp2{Untouched, 5, 6};
    wrapper.getstarttimecp2(&cp2);
    EXPECT_EQ(cp2.result, 0);
    EXPECT_EQ(cp2.firstWord, 0u);
    EXPECT_EQ(cp2.secondWord, 0u);
    tagfc_getstarttimecp3_struct cp3{Untouched, 5, 6};
    wrapper.getstarttimecp3(&cp3);
    EXPECT_EQ(cp3.result, 0);
    // One line from each of the two calls.
    EXPECT_EQ(capture.count("Time not recorded yet -> setting time to zero."), 2u);
}

TEST_F(SercosWrapper, AnErrorFromThePlcSendsTheBusToItsErrorStateWithTheTextReadWithinItsField)
{
    // The whole field without a terminator, on the heap so that a read past it is seen.
    auto r = std::make_unique<tagfc_sercosseterror_struct>();
    // Fills the field to its last byte, so that reading has to stop at the field's length and not
    // at a terminator.
    std::memset(r->errorText, 'E', sizeof(r->errorText));
    r->result = Untouched;
    master.actualPhase = Phase::Cp4;
    wrapper.sercosseterror(r.get());
    EXPECT_EQ(r->result, 0);
    EXPECT_EQ(master.phaseChangeErrors.load(), 1u);
    // Starting from Cp4 shows that the phase changes because of the call.
    EXPECT_EQ(master.actualPhase.load(), Phase::Error);
    // Removes the logger instance so that it does not live on into later tests.
    Cds::CdsLogger::deleteInst();
}

TEST_F(SercosWrapper, EconomicModeAndTheReadAtLimitsAndTheDiagnosticIdGoToTheMaster)
{
    master.economic = true;
    tagfc_sercosgeteconomicmode_struct economic{Untouched, 0};
    wrapper.sercosgeteconomicmode(&economic);
    EXPECT_EQ(economic.result, 0);
    EXPECT_EQ(economic.economicMode, 1u);

    tagfc_sercossetmaxallowedreadaterrors_struct limits{3, 4, 5, Untouched};
    // Three different limits, so that the order in which they are passed on is checked as well.
    wrapper.sercossetmaxallowedreadaterrors(&limits);
    EXPECT_EQ(limits.result, 0);
    EXPECT_EQ(master.readAtLimits, (std::vector<std::uint32_t>{3, 4, 5}));

    tagfc_sercosmastersetdiagnosticcomponentid_struct id{0x1234, Untouched};
    wrapper.sercosmastersetdiagnosticcomponentid(&id);
    EXPECT_EQ(id.result, 0);
    EXPECT_EQ(master.diagnosticComponentId, 0x1234u);
}

// ---------------------------------------------------------------------------------------
// Configuration and slaves

TEST_F(SercosWrapper, TheConfigurationIsAllZeroAndMinusTwoBeforeTheBusEverReachedCp2)
{
    auto block = std::make_unique<SercosConfigurationBlock>();
    // The block starts full of 0xAB, so the zeros counted below must have been written by the
    // call.
    std::memset(block.get(), 0xAB, sizeof(*block));
    // Cp1 is the last phase for which the configuration is withheld; with Cp2 as highest phase the
    // later test gets it.
    master.highestReachedPhase = Phase::Cp1;
    tagfc_sercosgetconfiguration_struct r{block.get(), Untouched};
    wrapper.sercosgetconfiguration(&r);
    EXPECT_EQ(r.result, -2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.get());
    // Compares the whole block byte by byte, so unused fields and gaps between fields have to be
    // zero too.
    EXPECT_EQ(std::count(bytes, bytes + sizeof(*block), 0), static_cast<long>(sizeof(*block)));
}

TEST_F(SercosWrapper, TheConfigurationHoldsTheTypePlatesOfTheSnapshotAndLeavesSlavesWithoutOneZero)
{
    Snapshot snapshot;
    // Three slaves, but no plate for address 2. Its entry has to stay zero, and slave 3 must still
    // land in its own entry and not move up.
    snapshot.count = 3;
    snapshot.plates[1] = std::make_unique<Plate>(17, std::string(100, 'F'));
    snapshot.plates[3] = std::make_unique<Plate>(19);
    master.snapshot = &snapshot;
    master.highestReachedPhase = Phase::Cp4;
    // The highest phase reached decides whether there is a configuration. A bus that has since
    // gone to its error state still delivers it.
    master.actualPhase = Phase::Error;
    auto block = std::make_unique<SercosConfigurationBlock>();
    tagfc_sercosgetconfiguration_struct r{block.get(), Untouched};
    wrapper.sercosgetconfiguration(&r);

    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(master.snapshotHolds.load(), 0) << "the snapshot is held while it is read, no longer";
    EXPECT_EQ(block->slaveCount, 3u);
    EXPECT_EQ(block->slaveCountAgain, 3u);
    // The block holds the bus master's own number -5 here, not the PLC state 11 that
    // sercosstateget gives for the same phase.
    EXPECT_EQ(block->actualPhase, -5);
    const SercosConfigurationEntry& first = block->entries[0];
    // The 100 characters are cut to 80 and followed by a terminator; without one this string would
    // run on into the next field.
    EXPECT_EQ(std::string(first.firmwareVersion), std::string(80, 'F'));
    EXPECT_STREQ(first.hardwareVersion, "HW 3");
    EXPECT_STREQ(first.deviceSerialNumber, "SN 42");
    // A field the configuration leaves zero, although the plate also carries a device name.
    EXPECT_EQ(first.unused[0][0], 0);
    EXPECT_EQ(first.vendorCode, 0x2Bu);
    EXPECT_STREQ(first.vendorDeviceId, "VD-7");
    EXPECT_EQ(first.sercosAddress, 17u);
    EXPECT_STREQ(first.applicationType, "drive");
    EXPECT_EQ(first.topologicalAddress, 1u);
    // Entry i belongs to topological address i + 1, so entry 1 is the missing slave 2 and entry 2
    // is slave 3.
    EXPECT_EQ(block->entries[1].topologicalAddress, 0u);
    EXPECT_EQ(block->entries[1].firmwareVersion[0], 0);
    EXPECT_EQ(block->entries[2].sercosAddress, 19u);
    EXPECT_EQ(block->entries[2].topologicalAddress, 3u);
}

TEST_F(SercosWrapper, TheConfigurationOf256SlavesFillsTheBlocks255EntriesAndNoMore)
{
    Snapshot snapshot;
    // One slave more than the block has entries for.
    snapshot.count = 256;
    for (std::uint32_t address = 1; address <= 256; ++address) {
        snapshot.plates[address] = std::make_unique<Plate>(static_cast<std::uint16_t>(address));
    }
    master.snapshot = &snapshot;
    master.highestReachedPhase = Phase::Cp2;
    // Exactly the block's size on the heap: a write past its end is seen.
    auto block = std::make_unique<SercosConfigurationBlock>();
    tagfc_sercosgetconfiguration_struct r{block.get(), Untouched};
    wrapper.sercosgetconfiguration(&r);
    EXPECT_EQ(r.result, 0);
    // The reported count is cut as well, so that a PLC looping up to it stays within the entries.
    EXPECT_EQ(block->slaveCount, 255u);
    EXPECT_EQ(block->entries[254].topologicalAddress, 255u);
    // Address 256 is not even asked for: the limit applies to the loop and not just to the
    // copying.
    EXPECT_EQ(snapshot.asked.size(), 255u);
}

TEST_F(SercosWrapper, TheSlaveCountIsTheHardwareManagers)
{
    // The count is set on the hardware fake alone, so it cannot have come from the snapshot.
    hardware.detectedSlaveCount = 2;
    tagfc_sercosgetslavecount_struct r{Untouched, 0};
    wrapper.sercosgetslavecount(&r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.slaveCount, 2u);
}

TEST_F(SercosWrapper, AnIdentificationReachesTheSlaveAtTheAddress)
{
    tagfc_identifydevice_struct r{1, 1, 99};
    wrapper.identifydevice(&r);
    EXPECT_EQ(r.result, 0);
    // There is no slave at address 2, which gives the generic code here and not the -305 that IDN
    // requests use.
    r = {2, 1, 99};
    wrapper.identifydevice(&r);
    EXPECT_EQ(r.result, -399);
}

TEST_F(SercosWrapper, TheRecognizedDevicesAreCopiedWithTheCountOfWhatWasCopied)
{
    struct Row {
        const char* what;
        std::vector<std::uint16_t> list;
        std::uint16_t count;
    };
    // The first word is the length in bytes: 300 devices of two bytes each make 600. The devices
    // start at the third word.
    std::vector<std::uint16_t> many{600, 600};
    for (std::uint16_t i = 1; i <= 300; ++i) {
        many.push_back(i);
    }
    // The count is the smallest of three numbers: half the byte length, the entries really
    // present, and 255. So length 4 gives 2 devices, length 1 gives 0, length 8 with a single
    // entry gives 1, and length 600 gives 300, cut to 255.
    const Row rows[] = {
        {"two devices", {4, 8, 11, 12}, 2},
        {"empty", {0, 0}, 0},
        {"length below one entry", {1, 8}, 0},
        {"length claims more than the list holds", {8, 8, 11}, 1},
        {"no header at all", {}, 0},
        {"300 devices", many, 255},
    };
    master.actualPhase = Phase::Cp0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        hardware.recognizedDevices = row.list;
        // One word for the count and 255 for devices. On the heap and of exactly this size, so
        // that a write beyond it can be noticed.
        auto words = std::make_unique<std::uint16_t[]>(256);
        std::fill_n(words.get(), 256, 0xEEEE);
        tagfc_sercosgetrecognizeddevicelist_struct r{words.get(), Untouched};
        wrapper.sercosgetrecognizeddevicelist(&r);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(words[0], row.count);
        for (std::uint16_t i = 0; i < row.count; ++i) {
            // The target has one word before its devices and the source has two, hence the
            // different offsets.
            EXPECT_EQ(words[1 + i], row.list[2 + i]);
        }
        if (row.count < 255) {
            // The word after the last device keeps its filling, so nothing beyond the reported
            // count is written. With 255 devices there is no such word.
            EXPECT_EQ(words[1 + row.count], 0xEEEE);
        }
    }
}

TEST_F(SercosWrapper, TheRecognizedDevicesBeforeCp0AreRefusedWithAnEmptyList)
{
    Util::Trace::Capture capture(TraceInstance);
    master.actualPhase = Phase::Nrt;
    std::uint16_t words[256] = {7, 7};
    tagfc_sercosgetrecognizeddevicelist_struct r{words, Untouched};
    wrapper.sercosgetrecognizeddevicelist(&r);
    EXPECT_EQ(r.result, 1);
    // Only the count is set to 0. The following words stay as they were, so the PLC has to go by
    // the count.
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_TRUE(capture.contains("Call to FC_GetRecognizedDeviceList before phase 0"));
}

// ---------------------------------------------------------------------------------------
// IDNs and the service channel

// A non-blocking read or write is placed for the application its caller names (none known
// without a caller); the end of an application's program names that application to the
// master, a download into one that runs on names none.
TEST_F(SercosWrapper, NonBlockingRequestsAreTheCallersApplicationsAndAProgramsEndNamesItsOwn)
{
    std::uint16_t data[2] = {};
    Fakes::FakePlcCaller caller(7);
    Cds::SercosHardMasterFunctionWrapper called{master, caller};
    tagfc_executereadidndataasync_struct read{1, 135, 7, data, 2, Untouched, 0};
    called.executereadidndataasync(&read);
    // The caller changes between two requests on the same wrapper, so the application must be
    // asked for at each request and not once at construction.
    caller.application = 8;
    tagfc_executewriteidnoperationdataasync_struct write{1, 36, data, 2, Untouched, 0};
    called.executewriteidnoperationdataasync(&write);
    // Uses the fixture's wrapper, which was built without a caller, for the same record.
    wrapper.executereadidndataasync(&read);
    ASSERT_EQ(master.idnRequests.size(), 3u);
    EXPECT_EQ(master.idnRequests[0].application, 7u);
    EXPECT_EQ(master.idnRequests[1].application, 8u);
    EXPECT_EQ(master.idnRequests[2].application, DeviceAPI::UnknownPlcApplication) << "a wrapper without a caller";

    called.reactOnPlcResetCold(3);
    // The flag tells whether the application runs on after the download. With false, application 4
    // has ended; with true, application 5 keeps its requests and does not appear in the list.
    called.reactOnPlcDownload(false, 4);
    called.reactOnPlcDownload(true, 5);
    called.reactOnPlcResetCold(DeviceAPI::UnknownPlcApplication);
    EXPECT_EQ(master.endedApplications, (std::vector<DeviceAPI::PlcApplicationId>{3u, 4u, DeviceAPI::UnknownPlcApplication}));
}

TEST_F(SercosWrapper, IdnReadsAndWritesForwardTheMastersAnswerAndTheirRequest)
{
    std::uint16_t data[4] = {};
    // A code other than 0, to show that the master's answer is passed on as it is and not reduced
    // to success or failure.
    answer = [](const Request&) { return static_cast<Result>(298); };

    tagfc_readidndata_struct read{1, 0x8001, 3, data, 4, Untouched};
    wrapper.readidndata(&read);
    EXPECT_EQ(read.result, 298);
    tagfc_readidnoperationdata_struct readOp{1, 135, data, 4, Untouched};
    wrapper.readidnoperationdata(&readOp);
    tagfc_writeidnoperationdata_struct write{1, 36, data, 2, Untouched};
    wrapper.writeidnoperationdata(&write);
    tagfc_executereadidndataasync_struct readAsync{1, 135, 7, data, 4, Untouched, 0};
    wrapper.executereadidndataasync(&readAsync);
    EXPECT_EQ(readAsync.result, 298);
    // The handle comes from the fake master. The PLC needs it to ask for the result or to abort
    // later.
    EXPECT_EQ(readAsync.requestHandle, 77u);
    tagfc_executewriteidnoperationdataasync_struct writeAsync{1, 36, data, 2, Untouched, 0};
    wrapper.executewriteidnoperationdataasync(&writeAsync);
    EXPECT_EQ(writeAsync.requestHandle, 77u);
    answer = [](const Request&) { return static_cast<Result>(-306); };
    tagfc_readservicechannelresult_struct result{1, 77, Untouched};
    wrapper.readservicechannelresult(&result);
    EXPECT_EQ(result.result, -306);
    tagfc_abortservicechannelcommand_struct abort{1, 77, Untouched};
    wrapper.abortservicechannelcommand(&abort);
    // The abort does not hand on the -306 that the fake answers with; its record gets 1.
    EXPECT_EQ(abort.result, 1);

    // The requests stand in the order of the calls above: two reads, a write, the non-blocking
    // read and write, the result query and the abort.
    ASSERT_EQ(master.idnRequests.size(), 7u);
    const Request& first = master.idnRequests[0];
    EXPECT_EQ(first.kind, Request::Read);
    EXPECT_EQ(first.idn, 0x8001u);
    EXPECT_EQ(first.element, 3);
    EXPECT_EQ(first.data, data);
    EXPECT_EQ(first.length, 4u);
    // This record has no element field, so the wrapper itself has to fill in the operation data.
    EXPECT_EQ(master.idnRequests[1].element, DeviceAPI::BusParameterElement::OperationData);
    EXPECT_EQ(master.idnRequests[2].kind, Request::Write);
    EXPECT_EQ(master.idnRequests[2].element, DeviceAPI::BusParameterElement::OperationData);
    EXPECT_EQ(master.idnRequests[5].kind, Request::Result);
    EXPECT_EQ(master.idnRequests[6].kind, Request::Abort);
    EXPECT_EQ(master.idnRequests[6].requestId, 77u);
}

TEST_F(SercosWrapper, AnElementOutsideTheEnumerationIsRefusedWithoutRequest)
{
    std::uint16_t data[2] = {};
    // Element 7 is used as a valid one in other tests; 8 is the next number, and 255 is the
    // largest the field can hold.
    for (std::uint8_t element : {std::uint8_t{8}, std::uint8_t{255}}) {
        tagfc_readidndata_struct read{1, 1, element, data, 2, Untouched};
        wrapper.readidndata(&read);
        EXPECT_EQ(read.result, -399);
        tagfc_executereadidndataasync_struct async{1, 1, element, data, 2, Untouched, 5};
        wrapper.executereadidndataasync(&async);
        EXPECT_EQ(async.result, -399);
        // The handle keeps its old value, since no request exists that it could name.
        EXPECT_EQ(async.requestHandle, 5u);
    }
    EXPECT_TRUE(master.idnRequests.empty());
}

// The same cause has two codes, depending on the group of the external, so a common translation
// for both groups would break one of them.
TEST_F(SercosWrapper, AMissingSlaveIsMinus305ForIdnsAndMinus11ForProcedureCommands)
{
    // IDN requests learn of the missing slave through this exception. Procedure commands look the
    // slave up themselves and find none at address 2.
    master.onIdn = [](const Request&) -> Result {
        throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex("none");
    };
    std::uint16_t data[2] = {};
    tagfc_readidnoperationdata_struct read{2, 1, data, 2, Untouched};
    wrapper.readidnoperationdata(&read);
    EXPECT_EQ(read.result, -305);
    tagfc_readservicechannelresult_struct result{2, 1, Untouched};
    wrapper.readservicechannelresult(&result);
    EXPECT_EQ(result.result, -305);

    tagfc_executeprocedurecommand_struct sync{2, 99, 100, Untouched};
    wrapper.executeprocedurecommand(&sync);
    EXPECT_EQ(sync.result, -11);
    tagfc_executeprocedurecommandasync_struct async{2, 99, Untouched};
    wrapper.executeprocedurecommandasync(&async);
    EXPECT_EQ(async.result, -11);
    tagfc_readprocedurecommandasyncstatus_struct status{2, Untouched};
    wrapper.readprocedurecommandasyncstatus(&status);
    EXPECT_EQ(status.result, -11);
}

TEST_F(SercosWrapper, TopologicalAddresses0And257AreRefusedWithTheGenericCodeBeforeAnyRequest)
{
    std::uint16_t data[2] = {};
    // The valid range is 1 to 256, so these are the nearest values outside it. The refusal is
    // generic, -399 for IDNs and -8000 for procedure commands, and not the code for a missing
    // slave.
    for (std::uint16_t address : {std::uint16_t{0}, std::uint16_t{257}}) {
        SCOPED_TRACE(address);
        tagfc_readidndata_struct read{address, 1, 7, data, 2, Untouched};
        wrapper.readidndata(&read);
        EXPECT_EQ(read.result, -399);
        tagfc_writeidnoperationdata_struct write{address, 1, data, 2, Untouched};
        wrapper.writeidnoperationdata(&write);
        EXPECT_EQ(write.result, -399);
        tagfc_abortservicechannelcommand_struct abort{address, 1, Untouched};
        wrapper.abortservicechannelcommand(&abort);
        EXPECT_EQ(abort.result, -399);
        tagfc_identifydevice_struct identify{address, 1, 99};
        wrapper.identifydevice(&identify);
        EXPECT_EQ(identify.result, -399);
        tagfc_executeprocedurecommand_struct sync{address, 99, 100, Untouched};
        wrapper.executeprocedurecommand(&sync);
        EXPECT_EQ(sync.result, -8000);
        tagfc_executeprocedurecommandasync_struct async{address, 99, Untouched};
        wrapper.executeprocedurecommandasync(&async);
        EXPECT_EQ(async.result, -8000);
    }
    // Both places are checked, because IDN requests go through the master while procedure commands
    // go to the slave's channel.
    EXPECT_TRUE(master.idnRequests.empty());
    EXPECT_TRUE(channel.requests.empty());
}

// ---------------------------------------------------------------------------------------
// Procedure commands

TEST_F(SercosWrapper, ProcedureCommandAnswersAreTranslatedForThePlc)
{
    struct Row {
        std::int32_t facade;
        std::int32_t sync;
        std::int32_t async;
    };
    // The blocking call treats 298 and 299 as failures, while the non-blocking call and the status
    // query turn them into 8. The answers -307 and -308 become -43 only for the non-blocking pair.
    // Numbers without a translation, such as 12345, end as -8000.
    const Row rows[] = {{0, 0, 0},         {298, -8000, 8}, {299, -8000, 8},     {-1001, -15, -15},
                        {-306, -2, -2},    {-307, -8000, -43}, {-308, -8000, -43}, {-1, -8000, -8000},
                        {12345, -8000, -8000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.facade);
        channel.answer = static_cast<Result>(row.facade);
        tagfc_executeprocedurecommand_struct sync{1, 99, 100, Untouched};
        wrapper.executeprocedurecommand(&sync);
        EXPECT_EQ(sync.result, row.sync);
        tagfc_executeprocedurecommandasync_struct async{1, 99, Untouched};
        wrapper.executeprocedurecommandasync(&async);
        EXPECT_EQ(async.result, row.async);
        tagfc_readprocedurecommandasyncstatus_struct status{1, Untouched};
        wrapper.readprocedurecommandasyncstatus(&status);
        // The status query shares the column of the non-blocking command, so the two translations
        // have to stay alike.
        EXPECT_EQ(status.result, row.async);
    }
}

TEST_F(SercosWrapper, ProcedureCommandFailuresHaveTheirCodes)
{
    struct Row {
        const char* what;
        std::function<void()> thrower;
        std::int32_t sync;
        std::int32_t async;
    };
    // The time-out has a code of its own, -12, only for the blocking command; for the non-blocking
    // one it is an unexpected failure like the last row. The other two exceptions mean the same in
    // both.
    const Row rows[] = {
        {"time-out", [] { throw Sercos::Master::ServiceChannelException_Timeout("late"); }, -12, -8000},
        {"no physical slave", [] { throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("gone"); }, -2, -2},
        {"no slave at index", [] { throw Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex("none"); }, -11,
         -11},
        {"other", [] { throw std::runtime_error("other"); }, -8000, -8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The slave's channel throws while it handles the request, so the exception passes through
        // the slave before it reaches the wrapper.
        channel.onRequest = [&row](std::uint32_t, unsigned short*, unsigned int) -> Result {
            row.thrower();
            return static_cast<Result>(0);
        };
        tagfc_executeprocedurecommand_struct sync{1, 99, 100, Untouched};
        wrapper.executeprocedurecommand(&sync);
        EXPECT_EQ(sync.result, row.sync);
        tagfc_executeprocedurecommandasync_struct async{1, 99, Untouched};
        wrapper.executeprocedurecommandasync(&async);
        EXPECT_EQ(async.result, row.async);
    }
}

// A time-out of 0 is refused with a code of its own and sends nothing, so the slave does not start
// a command whose end nobody waits for.
TEST_F(SercosWrapper, AProcedureCommandWithTimeOut0IsMinus13BeforeTheSlaveIsAsked)
{
    tagfc_executeprocedurecommand_struct r{1, 99, 0, Untouched};
    wrapper.executeprocedurecommand(&r);
    EXPECT_EQ(r.result, -13);
    EXPECT_TRUE(channel.requests.empty());
}

// ---------------------------------------------------------------------------------------
// Cycle, times and counters

TEST_F(SercosWrapper, TheCycleTimeIsSetOnlyUpToCp0)
{
    struct Row {
        Phase::Type phase;
        std::int32_t result;
        std::uint32_t configured;
    };
    // The record gives microseconds and the hardware takes nanoseconds, so 1000 becomes 1000000.
    // From Cp1 on the call answers 1 and the old 250000 stays. Error and Init count as earlier
    // than Cp0.
    const Row rows[] = {{Phase::Error, 0, 1000000}, {Phase::Init, 0, 1000000}, {Phase::Nrt, 0, 1000000},
                        {Phase::Cp0, 0, 1000000},   {Phase::Cp1, 1, 250000},   {Phase::Cp4, 1, 250000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase);
        hardware.timing.configuredCycleTime = 250000;
        master.actualPhase = row.phase;
        tagfc_sercossetcfgcycletime_struct r{1000, Untouched};
        wrapper.sercossetcfgcycletime(&r);
        EXPECT_EQ(r.result, row.result);
        EXPECT_EQ(hardware.timing.configuredCycleTime.load(), row.configured);
    }
    hardware.timing.configuredCycleTime = 250000;
    master.actualPhase = Phase::Nrt;
    // 4294968 microseconds are 4294968000 nanoseconds, just above the 32-bit limit of 4294967295.
    // The product has to be refused and not wrapped around to a tiny cycle time; 4294967 is the
    // largest value that still fits.
    tagfc_sercossetcfgcycletime_struct tooLong{4294968u, Untouched};
    wrapper.sercossetcfgcycletime(&tooLong);
    EXPECT_EQ(tooLong.result, -44);
    EXPECT_EQ(hardware.timing.configuredCycleTime.load(), 250000u);
}

TEST_F(SercosWrapper, TheCycleTimeIsReadInWholeMicroseconds)
{
    // The division cuts off and does not round: 1999 nanoseconds give 1 microsecond, and 999 give
    // 0.
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {{999, 0}, {1000, 1}, {1999, 1}, {4000000, 4000}};
    for (const auto& [nanoseconds, microseconds] : rows) {
        hardware.timing.configuredCycleTime = nanoseconds;
        tagfc_sercosgetcfgcycletime_struct r{Untouched};
        wrapper.sercosgetcfgcycletime(&r);
        EXPECT_EQ(r.cycleTimeUs, microseconds);
    }
}

TEST_F(SercosWrapper, CommunicationErrorCountersComeForPorts1And2Only)
{
    // The PLC counts ports from 1 and the hardware from 0, so the list at index 1 answers for port
    // 2.
    hardware.commErrors[1].currentLength = 16;
    hardware.commErrors[1].maximumLength = 16;
    hardware.commErrors[1].errorFreeFrames = 5;
    hardware.commErrors[1].fcsOrAlignmentErrorsResettable = 9;
    tagfc_getcommerrcounters_struct r{2, Untouched, {1, 1, 1, 1, 1}};
    wrapper.getcommerrcounters(&r);
    EXPECT_EQ(r.result, 0);
    Sercos::Master::CoSeMa::CommErrorCounterList copied{};
    // The record carries the counters as plain words. Copying them into the list type reads them
    // by name without a cast between unrelated types.
    std::memcpy(&copied, r.counters, sizeof(copied));
    EXPECT_EQ(copied.errorFreeFrames, 5u);
    EXPECT_EQ(copied.fcsOrAlignmentErrorsResettable, 9u);

    for (std::uint16_t port : {std::uint16_t{0}, std::uint16_t{3}}) {
        tagfc_getcommerrcounters_struct refused{port, Untouched, {1, 2, 3, 4, 5}};
        wrapper.getcommerrcounters(&refused);
        EXPECT_EQ(refused.result, -1);
        // Even the last word keeps its value, so a refused port leaves the PLC's counters as they
        // were.
        EXPECT_EQ(refused.counters[4], 5u);
    }
}

// One call for each reading, with a different value behind each, so that two methods connected the
// wrong way round would be noticed.
TEST_F(SercosWrapper, CountersAndTimesOfTheMotionTaskAndTheHardwareArrive)
{
    master.setCycleCounter(321);
    tagfc_sercosgetcyclecount_struct cycles{Untouched, 0};
    wrapper.sercosgetcyclecount(&cycles);
    EXPECT_EQ(cycles.cycleCount, 321u);
    hardware.readAtMissingTelegrams = 6;
    tagfc_getreadatmissingtelegramcount_struct missing{Untouched};
    wrapper.getreadatmissingtelegramcount(&missing);
    EXPECT_EQ(missing.count, 6u);
    tagfc_getmotioncycletaskloadoflastcycle_struct load{-1.0};
    wrapper.getmotioncycletaskloadoflastcycle(&load);
    EXPECT_EQ(load.taskLoad, 0.25);
    tagfc_getidletimeonsercosinlastcycle_struct idle{-1.0};
    wrapper.getidletimeonsercosinlastcycle(&idle);
    // The task delivers whole numbers and the record holds a double; 340 has to arrive as 340.0
    // without scaling.
    EXPECT_EQ(idle.idleTime, 340.0);
    tagfc_getlowestidletimeonsercosever_struct lowest{-1.0};
    wrapper.getlowestidletimeonsercosever(&lowest);
    // A negative idle time is a valid reading and must keep its sign on the way into the record.
    EXPECT_EQ(lowest.idleTime, -12.0);
    tagfc_getcycletimeviolationcounter_struct violations{Untouched, 0};
    wrapper.getcycletimeviolationcounter(&violations);
    EXPECT_EQ(violations.result, 0);
    EXPECT_EQ(violations.counter, 3u);
    tagfc_resetcycletimeviolationcounter_struct reset{Untouched};
    wrapper.resetcycletimeviolationcounter(&reset);
    EXPECT_EQ(reset.result, 0);
    tagfc_resetlowestidletimeonsercosrecorded_struct resetIdle{Untouched};
    wrapper.resetlowestidletimeonsercosrecorded(&resetIdle);
    // This reset does not write its function value even when it succeeds, so the PLC cannot read
    // success from it.
    EXPECT_EQ(resetIdle.functionValue, static_cast<std::uint32_t>(Untouched));
    EXPECT_EQ(task.resets, 2);
}

TEST_F(SercosWrapper, AFailingViolationCounterIsAllOnesAndMinus47)
{
    Util::Trace::Capture capture(TraceInstance);
    task.fails = true;
    tagfc_getcycletimeviolationcounter_struct r{Untouched, 3};
    wrapper.getcycletimeviolationcounter(&r);
    EXPECT_EQ(r.result, -47);
    // All ones marks the counter as invalid, since a 0 would look like a cycle without violations.
    EXPECT_EQ(r.counter, 0xFFFFFFFFu);
    EXPECT_TRUE(capture.contains("Call to getcycletimeviolationcounter failed -> set counter to UINT32_MAX"));
}

// ---------------------------------------------------------------------------------------
// Every external's answer to a failure it did not expect

struct Failing {
    const char* method;
    const char* operation; // the operation that throws; "motion task" for the motion task
    // Returns a 64-bit integer so that signed, unsigned and floating-point result fields fit into
    // one table.
    std::function<std::int64_t(Cds::SercosHardMasterFunctionWrapper&)> call;
    std::int64_t expected;
    const char* logged; // null: no log line
};

// Binds a wrapper method, a prepared record and the field that carries its answer into one
// callable row. The parameter type names noexcept, so a method that could let an exception out to
// the PLC would not compile here.
template <typename R, typename Field>
std::function<std::int64_t(Cds::SercosHardMasterFunctionWrapper&)> calling(void (Cds::SercosHardMasterFunctionWrapper::*m)(R*) noexcept,
                                                                          R record, Field R::*result)
{
    // The lambda owns a copy of the record and is mutable because the method writes into that
    // copy.
    return [m, record, result](Cds::SercosHardMasterFunctionWrapper& w) mutable {
        (w.*m)(&record);
        // A double of 4711.0 becomes 4711 here, so untouched floating-point fields can be compared
        // like the integers.
        return static_cast<std::int64_t>(record.*result);
    };
}

TEST_F(SercosWrapper, EveryExternalTurnsAnUnexpectedFailureIntoItsGroupsCode)
{
    using W = Cds::SercosHardMasterFunctionWrapper;
    // The records hold only pointers to these buffers, so the buffers have to outlive the table of
    // rows.
    static std::uint16_t data[4];
    static SercosConfigurationBlock block;
    static std::uint16_t words[256];
    // An expected 4711 means that the method leaves its field alone on failure, and 0 means that
    // it writes a zero. Rows with an empty operation are the IDN requests, whose failure comes
    // from the onIdn hook in the loop.
    const Failing rows[] = {
        {"sercosphaseset", "setDesiredPhase", calling(&W::sercosphaseset, tagfc_sercosphaseset_struct{1, Untouched}, &tagfc_sercosphaseset_struct::result), -399, nullptr},
        {"sercosstateget", "getActualPhase", calling(&W::sercosstateget, tagfc_sercosstateget_struct{Untouched, 0}, &tagfc_sercosstateget_struct::result), -399, nullptr},
        {"sercosdesiredphaseget", "getDesiredPhase", calling(&W::sercosdesiredphaseget, tagfc_sercosdesiredphaseget_struct{Untouched, 0}, &tagfc_sercosdesiredphaseget_struct::result), -399, nullptr},
        {"sercosseterror", "setPhaseChangeError", calling(&W::sercosseterror, tagfc_sercosseterror_struct{"x", Untouched}, &tagfc_sercosseterror_struct::result), -399, nullptr},
        {"sercosgeteconomicmode", "runInEconomicModusDuringNonOperational", calling(&W::sercosgeteconomicmode, tagfc_sercosgeteconomicmode_struct{Untouched, 0}, &tagfc_sercosgeteconomicmode_struct::result), -8000, "Cannot identify if we are in economic mode!"},
        {"getphaseuperror", "getPhaseChangeErrorNumber", calling(&W::getphaseuperror, tagfc_getphaseuperror_struct{Untouched}, &tagfc_getphaseuperror_struct::errorNumber), -8000, "Call to getPhaseChangeErrorNumber failed."},
        {"getphasebeforeerror", "getPhaseBeforeError", calling(&W::getphasebeforeerror, tagfc_getphasebeforeerror_struct{Untouched}, &tagfc_getphasebeforeerror_struct::state), -8000, "Call to getphasebeforeerror failed."},
        {"getstarttimecp2", "getStartTimeCP2", calling(&W::getstarttimecp2, tagfc_getstarttimecp2_struct{Untouched, 1, 1}, &tagfc_getstarttimecp2_struct::result), -8000, "Call to getStartTimeCP2 failed."},
        {"getstarttimecp3", "getStartTimeCP3", calling(&W::getstarttimecp3, tagfc_getstarttimecp3_struct{Untouched, 1, 1}, &tagfc_getstarttimecp3_struct::result), -8000, "Call to getStartTimeCP3 failed."},
        {"sercosmastersetdiagnosticcomponentid", "setSercosMasterDiagnosticComponentId", calling(&W::sercosmastersetdiagnosticcomponentid, tagfc_sercosmastersetdiagnosticcomponentid_struct{1, Untouched}, &tagfc_sercosmastersetdiagnosticcomponentid_struct::result), -399, nullptr},
        {"sercosgetconfiguration", "getHighestReachedPhase", calling(&W::sercosgetconfiguration, tagfc_sercosgetconfiguration_struct{&block, Untouched}, &tagfc_sercosgetconfiguration_struct::result), -399, nullptr},
        {"identifydevice", "getPhysicalSlave", calling(&W::identifydevice, tagfc_identifydevice_struct{1, 1, 99}, &tagfc_identifydevice_struct::result), -399, nullptr},
        {"sercosgetslavecount", "getDetectedSlaveCount", calling(&W::sercosgetslavecount, tagfc_sercosgetslavecount_struct{Untouched, 0}, &tagfc_sercosgetslavecount_struct::result), -399, nullptr},
        {"sercosgetrecognizeddevicelist", "getRecognizedDeviceList", calling(&W::sercosgetrecognizeddevicelist, tagfc_sercosgetrecognizeddevicelist_struct{words, Untouched}, &tagfc_sercosgetrecognizeddevicelist_struct::result), -399, nullptr},
        {"readidnoperationdata", "", calling(&W::readidnoperationdata, tagfc_readidnoperationdata_struct{1, 1, data, 4, Untouched}, &tagfc_readidnoperationdata_struct::result), -399, nullptr},
        {"readidndata", "", calling(&W::readidndata, tagfc_readidndata_struct{1, 1, 7, data, 4, Untouched}, &tagfc_readidndata_struct::result), -399, nullptr},
        {"executereadidndataasync", "", calling(&W::executereadidndataasync, tagfc_executereadidndataasync_struct{1, 1, 7, data, 4, Untouched, 0}, &tagfc_executereadidndataasync_struct::result), -399, nullptr},
        {"writeidnoperationdata", "", calling(&W::writeidnoperationdata, tagfc_writeidnoperationdata_struct{1, 1, data, 4, Untouched}, &tagfc_writeidnoperationdata_struct::result), -399, nullptr},
        {"executewriteidnoperationdataasync", "", calling(&W::executewriteidnoperationdataasync, tagfc_executewriteidnoperationdataasync_struct{1, 1, data, 4, Untouched, 0}, &tagfc_executewriteidnoperationdataasync_struct::result), -399, nullptr},
        {"readservicechannelresult", "", calling(&W::readservicechannelresult, tagfc_readservicechannelresult_struct{1, 1, Untouched}, &tagfc_readservicechannelresult_struct::result), -399, nullptr},
        {"abortservicechannelcommand", "", calling(&W::abortservicechannelcommand, tagfc_abortservicechannelcommand_struct{1, 1, Untouched}, &tagfc_abortservicechannelcommand_struct::result), -399, nullptr},
        {"executeprocedurecommand", "getPhysicalSlave", calling(&W::executeprocedurecommand, tagfc_executeprocedurecommand_struct{1, 1, 100, Untouched}, &tagfc_executeprocedurecommand_struct::result), -8000, nullptr},
        {"executeprocedurecommandasync", "getPhysicalSlave", calling(&W::executeprocedurecommandasync, tagfc_executeprocedurecommandasync_struct{1, 1, Untouched}, &tagfc_executeprocedurecommandasync_struct::result), -8000, nullptr},
        {"readprocedurecommandasyncstatus", "getPhysicalSlave", calling(&W::readprocedurecommandasyncstatus, tagfc_readprocedurecommandasyncstatus_struct{1, Untouched}, &tagfc_readprocedurecommandasyncstatus_struct::result), -8000, nullptr},
        {"sercosgetcyclecount", "getCycleCounter", calling(&W::sercosgetcyclecount, tagfc_sercosgetcyclecount_struct{Untouched, 0}, &tagfc_sercosgetcyclecount_struct::result), -399, nullptr},
        {"getmotioncycletaskloadoflastcycle", "motion task", calling(&W::getmotioncycletaskloadoflastcycle, tagfc_getmotioncycletaskloadoflastcycle_struct{4711.0}, &tagfc_getmotioncycletaskloadoflastcycle_struct::taskLoad), 4711, "Call to getMotionCycleTaskLoadOfLastCycle failed."},
        {"resetlowestidletimeonsercosrecorded", "motion task", calling(&W::resetlowestidletimeonsercosrecorded, tagfc_resetlowestidletimeonsercosrecorded_struct{Untouched}, &tagfc_resetlowestidletimeonsercosrecorded_struct::functionValue), Untouched, "Call to resetlowestidletimeonsercosrecorded failed."},
        {"getidletimeonsercosinlastcycle", "motion task", calling(&W::getidletimeonsercosinlastcycle, tagfc_getidletimeonsercosinlastcycle_struct{4711.0}, &tagfc_getidletimeonsercosinlastcycle_struct::idleTime), 4711, "Call to getidletimeonsercosinlastcycle failed."},
        {"getlowestidletimeonsercosever", "motion task", calling(&W::getlowestidletimeonsercosever, tagfc_getlowestidletimeonsercosever_struct{4711.0}, &tagfc_getlowestidletimeonsercosever_struct::idleTime), 4711, "Call to getlowestidletimeonsercosever failed."},
        {"sercosgetcfgcycletime", "getConfiguredCycleTime", calling(&W::sercosgetcfgcycletime, tagfc_sercosgetcfgcycletime_struct{Untouched}, &tagfc_sercosgetcfgcycletime_struct::cycleTimeUs), 0, "Call to sercosgetcfgcycletime failed."},
        {"sercossetcfgcycletime", "setConfiguredCycleTime", calling(&W::sercossetcfgcycletime, tagfc_sercossetcfgcycletime_struct{1000, Untouched}, &tagfc_sercossetcfgcycletime_struct::result), -44, "Call to sercossetcfgcycletime failed."},
        {"getreadatmissingtelegramcount", "getReadAtMissingTelegramCount", calling(&W::getreadatmissingtelegramcount, tagfc_getreadatmissingtelegramcount_struct{Untouched}, &tagfc_getreadatmissingtelegramcount_struct::count), 0, nullptr},
        {"getcommerrcounters", "getCommErrorCounters", calling(&W::getcommerrcounters, tagfc_getcommerrcounters_struct{1, Untouched, {}}, &tagfc_getcommerrcounters_struct::result), -399, nullptr},
        {"sercossetmaxallowedreadaterrors", "setMaxAllowedReadAtErrors", calling(&W::sercossetmaxallowedreadaterrors, tagfc_sercossetmaxallowedreadaterrors_struct{1, 2, 3, Untouched}, &tagfc_sercossetmaxallowedreadaterrors_struct::result), -8000, "failed to set MaxAllowedReadAtErrors."},
        {"resetcycletimeviolationcounter", "motion task", calling(&W::resetcycletimeviolationcounter, tagfc_resetcycletimeviolationcounter_struct{Untouched}, &tagfc_resetcycletimeviolationcounter_struct::result), -47, "Call to resetcycletimeviolationcounter failed."},
        {"getcycletimeviolationcounter", "motion task", calling(&W::getcycletimeviolationcounter, tagfc_getcycletimeviolationcounter_struct{Untouched, 0}, &tagfc_getcycletimeviolationcounter_struct::result), -47, "Call to getcycletimeviolationcounter failed -> set counter to UINT32_MAX"},
    };
    // Fixes the number of rows, so that one dropped by accident is noticed.
    EXPECT_EQ(std::size(rows), 36u);
    master.highestReachedPhase = Phase::Cp4;
    // Cp0 is the one phase that suits both phase-bound externals: the cycle time may be set up to
    // Cp0, and the device list can be read from Cp0 on. In another phase one of the two would
    // answer 1 before reaching the operation that fails.
    master.actualPhase = Phase::Cp0;
    for (const Failing& row : rows) {
        SCOPED_TRACE(row.method);
        // A new capture for each row, so a line logged by an earlier method cannot satisfy this
        // one.
        Util::Trace::Capture capture(TraceInstance);
        const std::string operation = row.operation;
        // Set anew in each round, which also clears it after a motion task row.
        task.fails = operation == "motion task";
        // The IDN requests fail in the master's service channel stack itself.
        master.onIdn = [](const Request&) -> Result { throw Sercos::Master::ServiceChannelException("broken"); };
        if (!task.fails && !operation.empty()) {
            failing(operation);
        }
        EXPECT_EQ(row.call(wrapper), row.expected);
        if (row.logged != nullptr) {
            EXPECT_TRUE(capture.contains(row.logged));
        }
        // The hooks stay in place until they are replaced, so they are removed here to keep one
        // row's failure out of the next.
        master.fault = nullptr;
        hardware.fault = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Hostile records

TEST_F(SercosWrapper, ANullDataPointerWithALengthIsRefusedWithoutRequest)
{
    tagfc_readidndata_struct read{1, 1, 7, nullptr, 2, Untouched};
    wrapper.readidndata(&read);
    EXPECT_EQ(read.result, -399);
    tagfc_readidnoperationdata_struct readOp{1, 1, nullptr, 2, Untouched};
    wrapper.readidnoperationdata(&readOp);
    EXPECT_EQ(readOp.result, -399);
    tagfc_writeidnoperationdata_struct write{1, 1, nullptr, 2, Untouched};
    wrapper.writeidnoperationdata(&write);
    EXPECT_EQ(write.result, -399);
    tagfc_executereadidndataasync_struct readAsync{1, 1, 7, nullptr, 2, Untouched, 5};
    wrapper.executereadidndataasync(&readAsync);
    EXPECT_EQ(readAsync.result, -399);
    // As with a refused element, the caller's old handle stays.
    EXPECT_EQ(readAsync.requestHandle, 5u);
    tagfc_executewriteidnoperationdataasync_struct writeAsync{1, 1, nullptr, 2, Untouched, 5};
    wrapper.executewriteidnoperationdataasync(&writeAsync);
    EXPECT_EQ(writeAsync.result, -399);
    EXPECT_TRUE(master.idnRequests.empty());

    // Nothing to transfer: the request goes out as the PLC asked.
    tagfc_readidndata_struct empty{1, 1, 7, nullptr, 0, Untouched};
    wrapper.readidndata(&empty);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(master.idnRequests.size(), 1u);
}

TEST_F(SercosWrapper, ANullBlockOrArrayIsRefusedWithoutAskingTheMaster)
{
    int asked = 0;
    // This hook counts and does not throw, so a question to either fake is noticed even if the
    // result code came out right.
    master.fault = [&asked](std::string_view) { ++asked; };
    hardware.fault = master.fault;
    master.highestReachedPhase = Phase::Cp4;
    tagfc_sercosgetconfiguration_struct configuration{nullptr, Untouched};
    wrapper.sercosgetconfiguration(&configuration);
    EXPECT_EQ(configuration.result, -399);
    // One phase before Cp0 and one after it. In NRT the call would answer 1 for a valid array, so
    // -399 shows that the pointer is checked before the phase.
    for (Phase::Type phase : {Phase::Nrt, Phase::Cp2}) {
        master.actualPhase = phase;
        tagfc_sercosgetrecognizeddevicelist_struct devices{nullptr, Untouched};
        wrapper.sercosgetrecognizeddevicelist(&devices);
        EXPECT_EQ(devices.result, -399);
    }
    // Not even the phases were read, so the pointer check comes before the first question to the
    // master.
    EXPECT_EQ(asked, 0);
}

TEST_F(SercosWrapper, ARecognizedDeviceListThatFailsIsMinus399AndLeavesTheArray)
{
    master.actualPhase = Phase::Cp2;
    failing("getRecognizedDeviceList");
    std::uint16_t words[256] = {9, 9};
    tagfc_sercosgetrecognizeddevicelist_struct r{words, Untouched};
    wrapper.sercosgetrecognizeddevicelist(&r);
    EXPECT_EQ(r.result, -399);
    // A failure keeps the PLC's old list, in contrast to the refusal before Cp0, which sets the
    // count to 0. The PLC therefore has to look at the result before it uses the count.
    EXPECT_EQ(words[0], 9u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
