#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"
#include "DeviceAPI/Drives/DriveSercosAspect.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"
#include "Sercos/ConnectionTelegramDataBuffer.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/BusStateSnapshot.hpp"
#include "Sercos/Master/ConnectionControl.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeConnectionManager.hpp"
#include "fakes/FakePhysicalSlave.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeviceApiResult;
using DeviceAPI::Drives::DriveSercosAspect;
using Direction = DeviceAPI::MasterCommunicationType;
using Phase = Sercos::Master::PhaseNumerical;
using OperationModeStatus = RefValueChain::OperationModeStatus;

// injectMutexFailure() is given the mutex to fail by this text, so it has to stay equal to the
// name the aspect gives its lock.
constexpr const char* LockName = "Drive data pointer lock";
constexpr unsigned int VelocityIdn = 36;  // S-0-0036
constexpr unsigned int TorqueIdn = 80;    // S-0-0080
constexpr unsigned int StallTorqueIdn = 111;

// Status word bits as the drive sends them. Ready to operate needs both top bits: 0x8000 alone
// reads as not enabled in the tests below.
constexpr std::uint16_t ReadyToOperate = 0xC000;
constexpr std::uint16_t ErrorBit = 0x2000;
constexpr std::uint16_t WarningBit = 0x1000;
constexpr std::uint16_t HaltAcknowledged = 0x0010;
constexpr std::uint16_t FollowsCommandValues = 0x0008;
// Mask of the mode field, used on the control word and on the status word alike. Position is the
// zero value of the field: 0xE100 & 0x0700 gives 0x0100, velocity, and 0xE000 & 0x0700 gives 0,
// position.
constexpr std::uint16_t ModeBits = 0x0700;
constexpr std::uint16_t VelocityMode = 0x0100;
constexpr std::uint16_t TorqueMode = 0x0200;

// The master's side of the drive's cyclic data, without a ring: one telegram buffer per
// direction, created by the first mapping, IDNs placed one after the other in mapping order.
class CyclicData : public Sercos::Master::MasterCyclicCommunication {
public:
    // One accepted mapIdn() call. The direction is stored after normal(), so a mapping requested
    // with an odd direction value compares equal to one requested with MasterToDevice.
    struct Mapping {
        Direction::Type direction;
        std::uint32_t idn;
        unsigned short length;
        // Lets EXPECT_EQ compare whole vectors of mappings, which checks their order as well as
        // their content.
        bool operator==(const Mapping&) const = default;
    };

    // The base gets null for its two other arguments; the overrides below answer from the two End
    // members instead.
    explicit CyclicData(Sercos::Master::SercosMasterFacadeIf& master)
        : MasterCyclicCommunication(master, nullptr, nullptr)
    {
    }

    // The pointer is only recorded: nothing in this class calls through it or deletes it.
    void setConnectionEstablisher(Sercos::Master::ConnectionEstablisher* establisher) override
    {
        this->establisher = establisher;
    }
    // Returns the byte offset at which the IDN's data starts, which is the sum of the lengths
    // mapped before it in that direction. The defaults show it: a 2-byte word at 0, a 4-byte
    // position at 2, and the next mapping at 6. Duplicates are not merged: a second mapping of an
    // IDN gets its own place, and a lookup finds the first.
    std::uint16_t mapIdn(Direction::Type type, Sercos::IDN idn, unsigned short length) override
    {
        // The refusal comes before any state changes, so a refused mapping creates no connection,
        // records nothing and moves no offset.
        if (refuseIdn == idn.getIdnNumber()) {
            throw std::runtime_error("mapping refused");
        }
        End& end = of(type);
        // The first mapping of a direction brings its connection into being. The control object is
        // pointed at the control word inside the buffer, so what it updates shows up in the
        // telegram bytes.
        if (!end.created) {
            end.created = true;
            end.control.setConnectionControlDataPointer(end.buffer.getConnectionControlRef());
        }
        mappings.push_back({normal(type), idn.getIdnNumber(), length});
        const std::uint16_t position = end.next;
        end.next = static_cast<std::uint16_t>(end.next + length);
        end.idns.push_back(idn.getIdnNumber());
        end.positions.push_back(position);
        return position;
    }
    // Offset 0 is a valid answer, the place of the first mapped IDN, so a missing IDN is reported
    // by an exception and not by a special value.
    std::uint16_t getMasterIDNDataPos(Direction::Type type, Sercos::IDN idn) override
    {
        End& end = of(type);
        for (std::size_t i = 0; i < end.idns.size(); ++i) {
            if (end.idns[i] == idn.getIdnNumber()) {
                return end.positions[i];
            }
        }
        throw Sercos::Master::ConnectionsException_ConnectionNotFound("not mapped");
    }
    // Drops the layout, and the next mapping starts at offset 0 again. The connection stays
    // created and the buffer keeps its bytes, so pointers into it remain valid and old values can
    // still be read after a clear.
    void clearMasterCyclicConfiguration(Direction::Type type) override
    {
        cleared.push_back(normal(type));
        End& end = of(type);
        end.idns.clear();
        end.positions.clear();
        end.next = 0;
    }
    // Returns the number of entries written, not the number mapped. The capacity is in bytes: with
    // 4-byte entries and room for 10 bytes, the second entry passes as 8 <= 10 and the third stops
    // the loop as 12 > 10, so 2 is returned.
    std::uint32_t getMasterCyclicConfiguration(Direction::Type type, unsigned int* idns,
                                               unsigned int capacityInBytes) const override
    {
        const End& end = of(type);
        std::uint32_t count = 0;
        for (; count < end.idns.size() && (count + 1) * sizeof(unsigned int) <= capacityInBytes; ++count) {
            idns[count] = end.idns[count];
        }
        return count;
    }
    // Throws until the first mapping in that direction. The tests use this to let the aspect fail
    // halfway through a mapping.
    Sercos::ConnectionTelegramDataBuffer* getBufferToMasterCyclicData(Direction::Type type) const override
    {
        const End& end = of(type);
        if (!end.created) {
            throw Sercos::Master::ConnectionsException_ConnectionNotFound("no connection");
        }
        // The interface is const yet hands out a writable buffer. The cast is allowed because the
        // fixture creates this object as non-const.
        return const_cast<Sercos::ConnectionTelegramDataBuffer*>(&end.buffer);
    }
    // Like its counterpart below, it goes through control() and so throws while nothing has been
    // mapped in its direction.
    Sercos::Master::ConnectionControl& getConnectionControlDeviceToMaster() override
    {
        return control(Direction::DeviceToMaster);
    }
    Sercos::Master::ConnectionControl& getConnectionControlMasterToDevice() override
    {
        return control(Direction::MasterToDevice);
    }
    bool isConnectionCreated(Direction::Type type) override { return of(type).created; }

    // The telegram bytes at a data position.
    template <typename T>
    T at(Direction::Type type, std::uint32_t position)
    {
        // Copied byte by byte because data positions follow the mapping order and need not suit
        // the alignment of T; the default position value starts at offset 2. T has to be trivially
        // copyable, and the position has to leave room for it, as no range is checked.
        T value{};
        std::memcpy(&value, of(type).buffer.getCyclicDataRef(position), sizeof(T));
        return value;
    }
    // Writes past the aspect, without its lock. Tests use it to play the drive's telegram and to
    // preset the control word.
    template <typename T>
    void put(Direction::Type type, std::uint32_t position, T value)
    {
        std::memcpy(of(type).buffer.getCyclicDataRef(position), &value, sizeof(T));
    }
    // The connection control word has its own place in the buffer; it is not the drive's control
    // word, which lies at data position 0.
    std::uint16_t connectionControlWord(Direction::Type type) { return *of(type).buffer.getConnectionControlRef(); }
    // No byte of that direction's data is set from the position on.
    bool untouchedFrom(Direction::Type type, std::uint32_t position)
    {
        // Compares with zero, so it tells something only while the bytes were zero beforehand, and
        // a write of zeros goes unnoticed.
        const std::uint8_t* data = of(type).buffer.getCyclicDataRef(0);
        for (std::uint32_t i = position; i < Sercos::ConnectionTelegramDataBuffer::MaxCyclicDataSizeInByte; ++i) {
            if (data[i] != 0) {
                return false;
            }
        }
        return true;
    }

    // Log of both directions in call order. clearMasterCyclicConfiguration() leaves it alone, so a
    // test that wants to see only a remapping empties it by hand first.
    std::vector<Mapping> mappings;
    std::vector<Direction::Type> cleared;
    // The IDN that mapIdn() refuses. Zero leaves mappings alone as long as no test maps IDN 0.
    std::uint32_t refuseIdn = 0;
    Sercos::Master::ConnectionEstablisher* establisher = nullptr;

private:
    // The state of one direction. The vectors idns and positions belong together by index, so they
    // have to grow and be cleared in step.
    struct End {
        bool created = false;
        // First free data byte, and so the offset the next mapping gets.
        std::uint16_t next = 0;
        std::vector<std::uint32_t> idns;
        std::vector<std::uint16_t> positions;
        Sercos::ConnectionTelegramDataBuffer buffer;
        // Has no control word to work on until the first mapping sets its pointer; control() keeps
        // callers away from it before that.
        Sercos::Master::ConnectionControl control{nullptr};
    };
    // Whatever is not DeviceToMaster counts as master to device. A test relies on this when it
    // casts 7 to the direction type.
    static Direction::Type normal(Direction::Type type)
    {
        return type == Direction::DeviceToMaster ? Direction::DeviceToMaster : Direction::MasterToDevice;
    }
    End& of(Direction::Type type) { return normal(type) == Direction::DeviceToMaster ? toMaster_ : toDevice_; }
    const End& of(Direction::Type type) const
    {
        return normal(type) == Direction::DeviceToMaster ? toMaster_ : toDevice_;
    }
    // The only way to the control objects from outside, guarded so that none is handed out before
    // its word pointer is set.
    Sercos::Master::ConnectionControl& control(Direction::Type type)
    {
        if (!of(type).created) {
            throw Sercos::Master::ConnectionsException("No cyclic Data mapped");
        }
        return of(type).control;
    }

    End toMaster_;
    End toDevice_;
};

// The bus as the drive's aspect asks it: the phase, a request to leave operation, and the
// one slave at topological address 1.
class Master : public Fakes::FakeSercosMasterFacade {
public:
    // Operational needs both CP4 and no pending request to leave. The flag is independent of the
    // phase, so a test can leave the phase at CP4 and still make the bus non-operational.
    bool isBusCommunicationInOperational() override { return getActualPhase() == Phase::Cp4 && !leaving; }
    bool isBusCommunicationAboutToTerminate() override { return leaving; }
    // The address is ignored: whatever address is asked for, the same slave comes back, or null
    // while none is set.
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress) override
    {
        return slave;
    }
    Sercos::Master::ConnectionEstablisher* getMasterConnectionEstablisher() override { return &masterEnd; }
    Sercos::Master::ConnectionManagerIf* getConnectionManager() override { return &connections; }

    bool leaving = false;
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave = nullptr;
    Sercos::Master::ConnectionEstablisher masterEnd;
    // Its cyclicDataHeld counter and cyclicDataLockFails flag let the lock tests watch the
    // buffers' lock and make it fail.
    Fakes::FakeConnectionManager connections;
};

class Plate : public DeviceAPI::TypePlate {
public:
    // Fills the identity that connectWithPhysicalSlave() is judged by, so it has to be called
    // before connecting.
    void set(std::uint16_t code, const std::string& id, const std::string& hardware, const std::string& name)
    {
        vendorCode = code;
        vendorDeviceId = id;
        hardwareVersion = hardware;
        deviceName = name;
    }
};

class Slave : public Fakes::FakePhysicalSlave {
public:
    explicit Slave(Sercos::Master::ServiceChannelFacadeIf* channel) : FakePhysicalSlave(0, 1, channel) {}
    DeviceAPI::TypePlateIf* getTypePlate() override { return &typePlate; }
    // Only counted, so a test can tell whether the aspect passed a reset on to the device or dealt
    // with it alone.
    void resetBusDeviceDiagnosis() override { ++diagnosisResets; }
    std::uint16_t getDeviceStatusWord() const override { return deviceStatus; }

    Plate typePlate;
    // The slave-valid bit, as the master's hardware shows it while the telegrams come.
    std::uint16_t deviceStatus = 0x0100;
    int diagnosisResets = 0;
};

class DriveSercosAspectTest : public ::testing::Test {
protected:
    DriveSercosAspectTest()
    {
        // A failure injected earlier and not used up would otherwise hit this test's aspect at its
        // first lock.
        Os::testing::clearMutexFailures();
        // The mapping tests start here, in CP2; operate() moves on to CP4 itself.
        master.actualPhase = Phase::Cp2;
        master.slave = &slave;
        cyclic = new CyclicData(master);
        // The aspect takes over the cyclic object; the raw pointer kept in the fixture is valid
        // just as long as the aspect lives.
        aspect = std::make_unique<DriveSercosAspect>(master, cyclic, Os::OsFacade::getOsInterface(), nullptr);
        // loggedTexts() waits for a message to appear in this log, so the logger has to be
        // directed to it before the first drain.
        Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
        (void)loggedTexts();
    }
    // What a test had logged (a connection control error, say) is drained: the queue is
    // the process's.
    ~DriveSercosAspectTest() override
    {
        // The body runs before the members are destroyed, so the aspect is torn down with no
        // injected failure pending.
        Os::testing::clearMutexFailures();
        (void)loggedTexts();
    }

    // What was queued so far: a sentinel behind it is waited for (the queue keeps its order).
    static std::vector<std::string> loggedTexts()
    {
        // Goes through the same queue as the messages under test. Once it can be seen in the log,
        // whatever was queued before it has been written too.
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                     Cds::MessageDictionary::UndeterminableExternalException,
                                                     "sentinel");
        std::vector<std::string> texts;
        // The logger task writes when the host lets it.
        const auto deadline = std::chrono::steady_clock::now() + TestCommon::StandingLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The log is read again from its start on each pass, so texts of the pass before have
            // to go or they would be counted twice.
            texts.clear();
            bool seen = false;
            for (const auto& entry : Runtime::CmpLog::instance().entries()) {
                if (entry.text.find("sentinel") != std::string::npos) {
                    seen = true;
                } else {
                    texts.push_back(entry.text);
                }
            }
            // The log is emptied only after the sentinel has arrived, so the next call does not
            // meet this one's sentinel or texts.
            if (seen) {
                Runtime::CmpLog::instance().clear();
                return texts;
            }
            // Asks for one entry more than was just read: with 2 texts seen and no sentinel, it
            // waits for a third entry before the loop looks again.
            Runtime::testing::waitForLogEntries(Runtime::CmpLog::instance(), texts.size() + 1, 10);
        }
        // Running out of time fails the test but still returns the texts read last, so the
        // caller's own checks can show what was there.
        ADD_FAILURE() << "the runtime log did not receive the queued messages";
        return texts;
    }

    // Bound to the slave at topological address 1 as a real device.
    void bind()
    {
        // Working mode and address are set first because connectWithPhysicalSlave() needs to know
        // which slave to take and how. The ASSERT leaves only bind() when it fails; the calling
        // test goes on.
        aspect->setCurrentWorkingMode(DeviceAPI::WorkingMode::Activated);
        aspect->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        ASSERT_TRUE(aspect->connectWithPhysicalSlave());
    }
    // The default mapping in CP4 with the drive's status word.
    void operate(std::uint16_t status = ReadyToOperate)
    {
        // The mapping comes first: it puts the status word at byte 0 of the feedback telegram,
        // which is where setStatus() writes and where the aspect then reads it.
        aspect->mapDefaultBusParameters();
        master.actualPhase = Phase::Cp4;
        setStatus(status);
    }
    // Position 0 holds the status word only because the default mapping places it first;
    // controlWordSent() relies on the same order in the other direction.
    void setStatus(std::uint16_t status) { cyclic->put<std::uint16_t>(Direction::DeviceToMaster, 0, status); }
    std::uint16_t controlWordSent() { return cyclic->at<std::uint16_t>(Direction::MasterToDevice, 0); }

    // Declared ahead of the aspect, as are the channel and the slave. Members are destroyed in
    // reverse order, so the aspect goes first, while the objects it refers to still exist.
    Master master;
    Fakes::FakeServiceChannelFacade channel;
    Slave slave{&channel};
    CyclicData* cyclic = nullptr; // owned by the aspect
    std::unique_ptr<DriveSercosAspect> aspect;
};

// Runs the call and turns a thrown DeviceApiException into its result code; Success means that
// nothing was thrown. An exception of another kind passes through and fails the test.
template <typename Call>
DeviceApiResult::Type codeOf(Call call)
{
    try {
        call();
    } catch (const DeviceAPI::DeviceApiException& e) {
        return e.getResultCode();
    }
    return DeviceApiResult::Success;
}

// Catches the wider Util::Exception and returns its text. Nothing thrown gives an empty string,
// and a null text is replaced because a std::string must not be built from a null pointer.
template <typename Call>
std::string textOf(Call call)
{
    try {
        call();
    } catch (const Util::Exception& e) {
        return e.what() != nullptr ? e.what() : "(null)";
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Cyclic data

TEST_F(DriveSercosAspectTest, DefaultMappingPutsControlAndPositionOutAndStatusAndFeedbackBackInThatOrder)
{
    aspect->mapDefaultBusParameters();

    const std::vector<CyclicData::Mapping> expected{
        {Direction::MasterToDevice, Sercos::IDN::DriveControl.getIdnNumber(), 2},
        {Direction::MasterToDevice, Sercos::IDN::SetPos.getIdnNumber(), 4},
        {Direction::DeviceToMaster, Sercos::IDN::DriveStatus.getIdnNumber(), 2},
        {Direction::DeviceToMaster, Sercos::IDN::ActPos.getIdnNumber(), 4},
    };
    EXPECT_EQ(cyclic->mappings, expected);
    EXPECT_TRUE(aspect->positionFeedbackIsMapped());
    // The aspect hands out a pointer into the telegram itself and not a copy, so a control word
    // written through it is already in place for sending.
    EXPECT_EQ(aspect->getCurrentControlWord(), cyclic->getBufferToMasterCyclicData(Direction::MasterToDevice)->getCyclicDataRef(0));

    // Feedback and status are read straight from the drive's telegram, native little-endian.
    cyclic->put<std::int32_t>(Direction::DeviceToMaster, 2, -123456);
    setStatus(0xC123);
    EXPECT_EQ(aspect->readPositionFeedbackValue(), -123456);
    EXPECT_EQ(aspect->getStatusWord(), 0xC123);

    // Set-points and control word go straight into the master's telegram.
    master.actualPhase = Phase::Cp4;
    setStatus(ReadyToOperate);
    // The write is accepted only because phase and status were set just before. The value lands at
    // byte 2, behind the 2-byte control word.
    aspect->writePositionInIncrements(0x01020304);
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 2), 0x01020304);
    EXPECT_EQ(aspect->readPositionCommandValue(), 0x01020304);
    aspect->setPositioning();
    EXPECT_EQ(controlWordSent(), 0xE000);
    EXPECT_EQ(aspect->getControlWord(), 0xE000);
    // The two mapped items take 2 + 4 = 6 bytes, so byte 6 is the first that has to stay zero.
    EXPECT_TRUE(cyclic->untouchedFrom(Direction::MasterToDevice, 6)) << "nothing beyond the mapped data";
}

TEST_F(DriveSercosAspectTest, BeforeTheDataReferencesWordsDoNothingAndEverythingReadsZero)
{
    // Without a mapping the aspect has no place in a telegram to read from, so feedback and
    // command read as zero and the control word pointer is null.
    EXPECT_FALSE(aspect->positionFeedbackIsMapped());
    EXPECT_EQ(aspect->readPositionFeedbackValue(), 0);
    EXPECT_EQ(aspect->readPositionCommandValue(), 0);
    EXPECT_EQ(aspect->getCurrentControlWord(), nullptr);

    // None of these calls may throw or write through a missing pointer; the zero words read
    // afterwards show that they had no effect.
    aspect->setPositioning();
    aspect->halt();
    aspect->restartAfterHalt();
    aspect->setCSPMode();
    aspect->leaveOperationStateWithStop();
    aspect->resetControlWord();
    aspect->updateConnectionControlOfProducingConnection();
    aspect->resetConnectionControl();
    EXPECT_EQ(aspect->getControlWord(), 0);
    EXPECT_EQ(aspect->getStatusWord(), 0);
    EXPECT_FALSE(aspect->isReadyToOperate());
    EXPECT_FALSE(aspect->getError());
    EXPECT_FALSE(aspect->isStatusActive());

    // Outside operation a write is refused as such; in operation the drive reads not ready.
    EXPECT_EQ(codeOf([&] { aspect->writePositionInIncrements(5); }), DeviceApiResult::NotInPhase4);
    // The same write now gets past the check of the bus and fails at the check of the drive, as an
    // unmapped status word reads 0. The bus is therefore checked before the drive.
    master.actualPhase = Phase::Cp4;
    EXPECT_EQ(codeOf([&] { aspect->writePositionInIncrements(5); }), DeviceApiResult::DriveNotEnabled);
    EXPECT_EQ(codeOf([&] { aspect->writeVelocityInDriveIncrements(5); }), DeviceApiResult::DriveNotEnabled);
    EXPECT_EQ(codeOf([&] { aspect->writeTorqueInPercentageOfStallTorque(5); }), DeviceApiResult::DriveNotEnabled);
    aspect->mirrorFeedbackValuesAndSetModeToCSP(7);
    EXPECT_EQ(aspect->readPositionCommandValue(), 0);
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::NotAvailable);
}

TEST_F(DriveSercosAspectTest, UnmappedVelocityAndTorqueLandInPlaceholdersAndTheirModesAreRefused)
{
    operate();
    // The drive runs in CST as far as the word shows: a refused switch leaves that.
    cyclic->put<std::uint16_t>(Direction::MasterToDevice, 0, static_cast<std::uint16_t>(0xE000 | TorqueMode));

    // The drive is ready, so both writes go through without an error, but the values stay inside
    // the aspect and the telegram remains zero from byte 2 on. A missing mapping is reported only
    // when the mode is switched.
    aspect->writeVelocityInDriveIncrements(1000);
    aspect->writeTorqueInPercentageOfStallTorque(-300);
    EXPECT_TRUE(cyclic->untouchedFrom(Direction::MasterToDevice, 2));

    EXPECT_EQ(codeOf([&] { aspect->setCSVMode(); }), DeviceApiResult::CsvDataNotPrepared);
    EXPECT_EQ(textOf([&] { aspect->setCSVMode(); }), "Sercos data not prepared for CSV!");
    // The word is still 0xE200, which shows that the switch is refused before the mode field is
    // touched. Clearing the field first would have moved the drive to position mode.
    EXPECT_EQ(controlWordSent(), 0xE000 | TorqueMode);
    EXPECT_EQ(codeOf([&] { aspect->setCSTMode(); }), DeviceApiResult::CstDataNotPrepared);
    EXPECT_EQ(textOf([&] { aspect->setCSTMode(); }), "Sercos data not prepared for CST!");
    EXPECT_EQ(controlWordSent(), 0xE000 | TorqueMode);
    EXPECT_EQ(aspect->getMappedDatasForCyclicSynchronousDriveModes(), 0);
    EXPECT_EQ(aspect->getTriedMappedDatasForCyclicSynchronousDriveModes(), 0);
}

TEST_F(DriveSercosAspectTest, CsvAndCstMappingsBringTheirCommandsOntoTheBus)
{
    operate();
    // The defaults fill bytes 0 to 5, so velocity takes bytes 6 to 9 and the torque mapped after
    // it takes bytes 10 and 11. The masks follow: 0x01 for velocity, 0x02 added for torque, 0x03
    // for both.
    aspect->mapCyclicDataForCSV(VelocityIdn);
    EXPECT_EQ(cyclic->mappings.back(), (CyclicData::Mapping{Direction::MasterToDevice, VelocityIdn, 4}));
    EXPECT_EQ(aspect->getMappedDatasForCyclicSynchronousDriveModes(), 0x01);
    EXPECT_EQ(aspect->getTriedMappedDatasForCyclicSynchronousDriveModes(), 0x01);
    EXPECT_EQ(aspect->getMappedCommandData(), DriveSercosAspect::VelocityCommandMapped);

    aspect->mapCyclicDataForCST(TorqueIdn);
    EXPECT_EQ(cyclic->mappings.back(), (CyclicData::Mapping{Direction::MasterToDevice, TorqueIdn, 2}));
    EXPECT_EQ(aspect->getMappedDatasForCyclicSynchronousDriveModes(), 0x03);
    EXPECT_EQ(aspect->getTriedMappedDatasForCyclicSynchronousDriveModes(), 0x03);

    aspect->writeVelocityInDriveIncrements(-70000);
    aspect->writeTorqueInPercentageOfStallTorque(-300);
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 6), -70000);
    EXPECT_EQ(cyclic->at<std::int16_t>(Direction::MasterToDevice, 10), -300);

    aspect->setPositioning();
    aspect->setCSVMode();
    EXPECT_EQ(controlWordSent() & ModeBits, VelocityMode);
    EXPECT_EQ(aspect->getOperationModeFromCommandWord(), RefValueChain::OperationMode::Velocity);
    // The torque mode has to replace the velocity mode and not be added to it: 0xE100 becomes
    // 0xE200, whereas setting the bit alone would leave 0xE300.
    aspect->setCSTMode();
    EXPECT_EQ(controlWordSent() & ModeBits, TorqueMode);
    EXPECT_EQ(aspect->getOperationModeFromCommandWord(), RefValueChain::OperationMode::Torque);
    EXPECT_EQ(controlWordSent() & 0xE000, 0xE000) << "the mode leaves the other bits";
}

TEST_F(DriveSercosAspectTest, CommandsPackedAtOddPositionsAreWrittenWhole)
{
    operate();
    // Torque first: the velocity command then starts 2 bytes after a 4-byte boundary.
    aspect->mapCyclicDataForCST(TorqueIdn);
    // The 2-byte torque takes bytes 6 and 7, so velocity starts at 8 here and not at 6. The aspect
    // has to use the position the mapping returned and cannot count on a fixed one.
    aspect->mapCyclicDataForCSV(VelocityIdn);
    aspect->writeTorqueInPercentageOfStallTorque(-2);
    aspect->writeVelocityInDriveIncrements(0x12345678);
    EXPECT_EQ(cyclic->at<std::int16_t>(Direction::MasterToDevice, 6), -2);
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 8), 0x12345678);
    // Reading the whole value back uses the host's own byte order and would match in either order.
    // The single byte proves that the lowest one, 0x78, comes first on the bus.
    EXPECT_EQ(cyclic->at<std::uint8_t>(Direction::MasterToDevice, 8), 0x78) << "little-endian";
}

TEST_F(DriveSercosAspectTest, ARefusedCsvMappingKeepsTheAttemptAndFreesTheLock)
{
    operate();
    cyclic->refuseIdn = VelocityIdn;
    // The attempt is noted before the mapping and the success after it, so a refusal in between
    // leaves tried at 0x01 and mapped at 0x00.
    EXPECT_THROW(aspect->mapCyclicDataForCSV(VelocityIdn), std::runtime_error);
    EXPECT_EQ(aspect->getTriedMappedDatasForCyclicSynchronousDriveModes(), 0x01);
    EXPECT_EQ(aspect->getMappedDatasForCyclicSynchronousDriveModes(), 0x00);
    EXPECT_EQ(codeOf([&] { aspect->setCSVMode(); }), DeviceApiResult::CsvDataNotPrepared);

    // Another task gets the lock at once.
    bool taken = false;
    // Had the exception left the lock held, this second thread would block in
    // lockCyclicDataPointer(). The join also makes it sound to read the plain bool afterwards.
    std::thread other([&] {
        aspect->lockCyclicDataPointer();
        aspect->unlockCyclicDataPointer();
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST_F(DriveSercosAspectTest, ClearingTheDriveDirectionForgetsTheCommandsAndMapsItsDefaultsAgain)
{
    // Direction 7 is the master-to-drive direction too.
    for (const Direction::Type direction : {Direction::MasterToDevice, static_cast<Direction::Type>(7)}) {
        SCOPED_TRACE(direction);
        cyclic->mappings.clear();
        operate();
        aspect->mapCyclicDataForCSV(VelocityIdn);
        aspect->mapCyclicDataForCST(TorqueIdn);
        // Emptied so that the comparison below sees the remapping alone, without the mappings made
        // to prepare the test.
        cyclic->mappings.clear();

        aspect->clearMasterCyclicConfiguration(direction);

        const std::vector<CyclicData::Mapping> remapped{
            {Direction::MasterToDevice, Sercos::IDN::DriveControl.getIdnNumber(), 2},
            {Direction::MasterToDevice, Sercos::IDN::SetPos.getIdnNumber(), 4},
        };
        // Two entries and no more: the feedback direction is not mapped again, and the velocity
        // and torque commands are not restored.
        EXPECT_EQ(cyclic->mappings, remapped);
        EXPECT_EQ(cyclic->cleared.back(), Direction::MasterToDevice);
        EXPECT_EQ(aspect->getMappedDatasForCyclicSynchronousDriveModes(), 0);
        EXPECT_EQ(aspect->getTriedMappedDatasForCyclicSynchronousDriveModes(), 0);
        EXPECT_EQ(codeOf([&] { aspect->setCSVMode(); }), DeviceApiResult::CsvDataNotPrepared);

        // What the drive no longer reads stays off the bus.
        const std::int32_t velocityBefore = cyclic->at<std::int32_t>(Direction::MasterToDevice, 6);
        aspect->writeVelocityInDriveIncrements(4242);
        aspect->writeTorqueInPercentageOfStallTorque(77);
        EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 6), velocityBefore);
        aspect->writePositionInIncrements(99);
        EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 2), 99);
        // Back to CP2, so that the second pass maps its defaults in the same phase as the first.
        master.actualPhase = Phase::Cp2;
    }
}

TEST_F(DriveSercosAspectTest, ClearingTheFeedbackDirectionKeepsTheVelocityAndTorqueCommands)
{
    operate();
    aspect->mapCyclicDataForCSV(VelocityIdn);
    aspect->mapCyclicDataForCST(TorqueIdn);
    cyclic->mappings.clear();

    aspect->clearMasterCyclicConfiguration(Direction::DeviceToMaster);

    // Only status and position feedback are mapped again. The other direction is left alone, so
    // its masks stay at 0x03.
    const std::vector<CyclicData::Mapping> remapped{
        {Direction::DeviceToMaster, Sercos::IDN::DriveStatus.getIdnNumber(), 2},
        {Direction::DeviceToMaster, Sercos::IDN::ActPos.getIdnNumber(), 4},
    };
    EXPECT_EQ(cyclic->mappings, remapped);
    EXPECT_EQ(aspect->getMappedDatasForCyclicSynchronousDriveModes(), 0x03);
    EXPECT_EQ(aspect->getTriedMappedDatasForCyclicSynchronousDriveModes(), 0x03);

    // The drive still reads them where they were mapped.
    aspect->writeVelocityInDriveIncrements(4242);
    aspect->writeTorqueInPercentageOfStallTorque(77);
    // Bytes 6 and 10 are the places given before the clear; the aspect has kept its pointers to
    // them.
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 6), 4242);
    EXPECT_EQ(cyclic->at<std::int16_t>(Direction::MasterToDevice, 10), 77);
    EXPECT_NO_THROW(aspect->setCSVMode());
    // The cleared direction starts at offset 0 again, with the 2-byte status first, so the
    // feedback is back at byte 2.
    cyclic->put<std::int32_t>(Direction::DeviceToMaster, 2, 31);
    EXPECT_EQ(aspect->readPositionFeedbackValue(), 31);
}

TEST_F(DriveSercosAspectTest, MirroringCopiesFeedbackIntoTheCommandAndGoesBackToCsp)
{
    operate();
    aspect->mapCyclicDataForCSV(VelocityIdn);
    aspect->mapCyclicDataForCST(TorqueIdn);
    aspect->setPositioning();
    aspect->setCSTMode();
    aspect->writeTorqueInPercentageOfStallTorque(500);
    cyclic->put<std::int32_t>(Direction::DeviceToMaster, 2, 987654);

    // The argument becomes the velocity command, the torque of 500 is replaced by 0, and the
    // position command takes over the feedback, so the drive is told to stay where it is when
    // position mode takes effect.
    aspect->mirrorFeedbackValuesAndSetModeToCSP(-25);

    EXPECT_EQ(aspect->readPositionCommandValue(), 987654);
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 2), 987654);
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 6), -25);
    EXPECT_EQ(cyclic->at<std::int16_t>(Direction::MasterToDevice, 10), 0);
    // The word was 0xE200 before the call; only the mode field is cleared.
    EXPECT_EQ(controlWordSent(), 0xE000) << "CSP, the rest of the word kept";
}

TEST_F(DriveSercosAspectTest, ControlWordOperationsSetTheirBitsInTheTelegram)
{
    operate();
    // Each case gives the word before and after one operation. Halt drops 0x2000 (0xE000 to
    // 0xC000), stop drops 0x8000 (0xE000 to 0x6000), and disabling drops the top three bits but
    // keeps the mode (0xE100 to 0x0100).
    struct Case {
        const char* name;
        std::uint16_t before;
        std::function<void(DriveSercosAspect&)> operation;
        std::uint16_t after;
    };
    const std::vector<Case> cases{
        {"positioning", 0x0000, [](DriveSercosAspect& a) { a.setPositioning(); }, 0xE000},
        {"disabled", 0xE100, [](DriveSercosAspect& a) { a.setDisabled(); }, 0x0100},
        {"reset", 0xE200, [](DriveSercosAspect& a) { a.resetControlWord(); }, 0x0200},
        {"halt", 0xE000, [](DriveSercosAspect& a) { a.halt(); }, 0xC000},
        {"restart", 0xC000, [](DriveSercosAspect& a) { a.restartAfterHalt(); }, 0xE000},
        {"stop", 0xE000, [](DriveSercosAspect& a) { a.leaveOperationStateWithStop(); }, 0x6000},
        {"csp", 0xE200, [](DriveSercosAspect& a) { a.setCSPMode(); }, 0xE000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight into the telegram, so a case does not depend on what the one before it
        // left.
        cyclic->put<std::uint16_t>(Direction::MasterToDevice, 0, c.before);
        c.operation(*aspect);
        EXPECT_EQ(controlWordSent(), c.after);
    }
}

TEST_F(DriveSercosAspectTest, StatusQueriesReadTheDrivesWord)
{
    operate();
    struct Case {
        std::uint16_t status;
        bool readyToOperate, following, halted, active, ignoring, readyForPowerOn, readyAndPower, error, warning;
    };
    // The rows separate queries that are easy to confuse. A halted drive is active and yet ignores
    // command values. With an error, 0x8000 is no longer ready for power-on but still counts as
    // ready with power applied. A drive that is ready to operate is past both of those states. A
    // warning changes only the warning query.
    const std::vector<Case> cases{
        {0x0000, false, false, false, false, true, false, false, false, false},
        {ReadyToOperate | FollowsCommandValues, true, true, false, true, false, false, false, false, false},
        {ReadyToOperate | HaltAcknowledged, true, false, true, true, true, false, false, false, false},
        {0x8000, false, false, false, false, true, true, true, false, false},
        {0x8000 | ErrorBit, false, false, false, false, true, false, true, true, false},
        {ReadyToOperate | WarningBit | FollowsCommandValues, true, true, false, true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        setStatus(c.status);
        EXPECT_EQ(aspect->isReadyToOperate(), c.readyToOperate);
        EXPECT_EQ(aspect->isEnabled(), c.readyToOperate);
        EXPECT_EQ(aspect->isReadyToOperateAndFollowsCommandValues(), c.following);
        EXPECT_EQ(aspect->checkForHalt(), c.halted);
        EXPECT_EQ(aspect->isDriveStatusHalt(), c.halted);
        EXPECT_EQ(aspect->isStatusActive(), c.active);
        EXPECT_EQ(aspect->isDriveIgnoringCommandValues(), c.ignoring);
        EXPECT_EQ(aspect->isReadyForPowerOn(), c.readyForPowerOn);
        EXPECT_EQ(aspect->isDriveReadyAndPowerApplied(), c.readyAndPower);
        EXPECT_EQ(aspect->getError(), c.error);
        EXPECT_EQ(aspect->isDriveWarningActive(), c.warning);
    }
}

TEST_F(DriveSercosAspectTest, OperationModeFromTheStatusWordOnlyWhileEnabledAndWithoutError)
{
    operate();
    setStatus(ReadyToOperate | VelocityMode);
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::Velocity);
    setStatus(ReadyToOperate | TorqueMode);
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::Torque);

    // The drive is ready and the mode field is still set, but the error bit alone makes the mode
    // unavailable.
    setStatus(ReadyToOperate | ErrorBit | VelocityMode);
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::NotAvailable);

    setStatus(0x8000 | VelocityMode);
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::NotAvailable) << "not enabled";

    setStatus(ReadyToOperate | VelocityMode);
    // The status word stays valid here; only the request to leave takes the mode away, because the
    // drive no longer counts as enabled.
    master.leaving = true;
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::NotAvailable) << "leaving operation";
}

TEST_F(DriveSercosAspectTest, ALostDriveTelegramIsAnErrorUntilTheDiagnosisIsReset)
{
    bind();
    operate(ReadyToOperate | VelocityMode);
    aspect->updateConnectionStatus();
    // The drive's telegram carries no valid connection control: the supervision latches.
    cyclic->getConnectionControlDeviceToMaster().updateCycle(Sercos::Master::ConnectionControl::ToggleChecked);
    ASSERT_TRUE(cyclic->getConnectionControlDeviceToMaster().getError());

    EXPECT_TRUE(aspect->getError());
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::NotAvailable);

    // Clearing the supervision is enough while the drive itself reports no error.
    aspect->resetBusDeviceDiagnosis();
    EXPECT_FALSE(aspect->getError());
    // The status word has no error bit, so the reset stays on the master's side. With the bit set,
    // the device is told as well.
    EXPECT_EQ(slave.diagnosisResets, 0);
    // The mode field was in the status word all along; it shows again once the latched supervision
    // error is gone.
    EXPECT_EQ(aspect->getOperationModeFromStatusWord(), OperationModeStatus::Velocity);
}

// A slave the master has lost (its valid bit missing twice) is out of touch as much as one
// whose connection latched: an error for its axis until the PLC resets the diagnosis and the
// slave is valid again; the drive's own diagnosis is not reset for it.
TEST_F(DriveSercosAspectTest, ALostSlaveIsAnErrorUntilTheDiagnosisIsReset)
{
    bind();
    operate(ReadyToOperate);
    // One cycle: sets what the slave reports, lets the aspect evaluate it, and returns the error
    // that results. The calls below build on each other: one missing valid bit is tolerated, the
    // second in a row is an error, and the return of the bit does not end it.
    const auto cycle = [&](std::uint16_t deviceStatus) {
        slave.deviceStatus = deviceStatus;
        aspect->updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0);
        return aspect->getError();
    };
    EXPECT_FALSE(cycle(0x0100));
    EXPECT_FALSE(cycle(0));
    EXPECT_TRUE(cycle(0));
    EXPECT_TRUE(cycle(0x0100));
    // Leaving operation hides the error without clearing it; the diagnosis has not been reset at
    // this point.
    master.leaving = true;
    EXPECT_FALSE(aspect->getError()) << "out of operation the loss is the bus's";
    master.leaving = false;

    aspect->resetBusDeviceDiagnosis();
    EXPECT_EQ(slave.diagnosisResets, 0);
    EXPECT_FALSE(cycle(0x0100));
}

TEST_F(DriveSercosAspectTest, AReadyDriveIsNotEnabledWhileTheBusIsAboutToLeaveOperation)
{
    operate(ReadyToOperate);
    EXPECT_TRUE(aspect->isEnabled());
    EXPECT_TRUE(aspect->checkEnabled());
    EXPECT_TRUE(aspect->canDriveBeEnabled());
    // The query stands for the step before operation: 0x8000 answers true in CP4, while 0xC000 is
    // already one step further.
    EXPECT_TRUE(aspect->isDriveReadyAndPowerApplied() == false);

    master.leaving = true;
    EXPECT_FALSE(aspect->isEnabled());
    EXPECT_EQ(codeOf([&] { (void)aspect->checkEnabled(); }), DeviceApiResult::NotInPhase4);
    EXPECT_EQ(textOf([&] { (void)aspect->checkEnabled(); }), "Sercos not in phase 4");
    EXPECT_TRUE(aspect->canDriveBeEnabled()) << "still about to terminate";
    // Remembered so that the refused write can be shown to have left the telegram alone, whatever
    // it held.
    const std::int32_t before = cyclic->at<std::int32_t>(Direction::MasterToDevice, 2);
    EXPECT_EQ(codeOf([&] { aspect->writePositionInIncrements(1); }), DeviceApiResult::NotInPhase4);
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 2), before);

    master.leaving = false;
    master.actualPhase = Phase::Cp3;
    EXPECT_FALSE(aspect->canDriveBeEnabled());
    // In CP4 this status would answer true, so the phase is the only reason for the refusal.
    setStatus(0x8000);
    EXPECT_FALSE(aspect->isDriveReadyAndPowerApplied()) << "not in operation";
}

// The motion task's pass sees the bus as it was when the pass began; another task, and the
// same task after the pass, see the live state.
TEST_F(DriveSercosAspectTest, WithinThePassTheBusStateItBeganWithAnswersOnItsTaskOnly)
{
    operate(ReadyToOperate);
    // Held in an optional so that the pass can be ended in the middle of the test by reset().
    std::optional<Sercos::Master::BusStateSnapshot> pass;
    // Takes the state at this moment, CP4 with no request to leave. Changes to master below go
    // unseen by this thread until the snapshot is gone.
    pass.emplace(master);

    master.leaving = true;
    EXPECT_TRUE(aspect->isBusOperationalAndNoPendingRequestToLeave());
    EXPECT_TRUE(aspect->isEnabled());
    bool enabledElsewhere = true;
    // The snapshot answers only on the thread that made it. The flag starts as true, so the check
    // passes only if the thread really ran and found the drive not enabled.
    std::thread([&] { enabledElsewhere = aspect->isEnabled(); }).join();
    EXPECT_FALSE(enabledElsewhere) << "a PLC task asks the live state";

    master.leaving = false;
    master.actualPhase = Phase::Cp3;
    EXPECT_TRUE(aspect->isBusOperational());
    {
        Master other;
        other.actualPhase = Phase::Cp2;
        // Snapshots nest: the inner one covers the outer one until the end of its scope. As it
        // belongs to another master, the aspect falls back to the live phase, CP3 here.
        const Sercos::Master::BusStateSnapshot inner(other);
        EXPECT_FALSE(aspect->isBusOperational()) << "another master's snapshot does not answer for this bus";
    }
    EXPECT_TRUE(aspect->isBusOperational()) << "the pass's own snapshot is back after an inner one";

    pass.reset();
    EXPECT_FALSE(aspect->isBusOperational());
    EXPECT_FALSE(aspect->isEnabled());
}

TEST_F(DriveSercosAspectTest, ASetPointOfADriveThatIsNotReadyIsRefusedAndNotWritten)
{
    // The bus is operational and only 0x4000 is missing from the status, so the refusal comes from
    // the drive's state and not from the phase.
    operate(0x8000);
    EXPECT_EQ(codeOf([&] { aspect->writePositionInIncrements(1); }), DeviceApiResult::DriveNotEnabled);
    EXPECT_EQ(textOf([&] { aspect->writePositionInIncrements(1); }), "Drive is not enabled");
    EXPECT_THROW(aspect->writePositionInIncrements(1), DeviceAPI::Drives::DriveException);
    EXPECT_EQ(cyclic->at<std::int32_t>(Direction::MasterToDevice, 2), 0);
}

TEST_F(DriveSercosAspectTest, TheProducingConnectionControlAdvancesOncePerCall)
{
    operate();
    aspect->updateConnectionControlOfProducingConnection();
    const std::uint16_t first = cyclic->connectionControlWord(Direction::MasterToDevice);
    EXPECT_EQ(first & 0x0001, 0x0001);
    aspect->updateConnectionControlOfProducingConnection();
    // The top four bits count the cycles in steps of 0x1000. The mask on both sides covers the
    // wrap: 0xF000 + 0x1000 is 0x10000, which leaves 0.
    EXPECT_EQ(cyclic->connectionControlWord(Direction::MasterToDevice) & 0xF000, (first + 0x1000) & 0xF000);
    aspect->resetConnectionControl();
    EXPECT_EQ(cyclic->connectionControlWord(Direction::MasterToDevice), 0);
}

// ---------------------------------------------------------------------------------------
// The lock

TEST_F(DriveSercosAspectTest, ALockThatCannotBeTakenOrGivenIsReported)
{
    // An injected failure is used up by one operation, which is why it is injected again before
    // each call and why the plain lock further down succeeds.
    Os::testing::injectMutexFailure(LockName, Os::testing::MutexOperation::lock);
    EXPECT_EQ(codeOf([&] { aspect->lockCyclicDataPointer(); }), DeviceApiResult::CyclicDataLock);
    Os::testing::injectMutexFailure(LockName, Os::testing::MutexOperation::lock);
    EXPECT_EQ(textOf([&] { aspect->mapDefaultBusParameters(); }), "lock cyclic data");
    EXPECT_TRUE(cyclic->mappings.empty()) << "nothing mapped without the lock";

    aspect->lockCyclicDataPointer();
    Os::testing::injectMutexFailure(LockName, Os::testing::MutexOperation::unlock);
    EXPECT_EQ(codeOf([&] { aspect->unlockCyclicDataPointer(); }), DeviceApiResult::CyclicDataLock);
    Os::testing::injectMutexFailure(LockName, Os::testing::MutexOperation::unlock);
    EXPECT_EQ(textOf([&] { aspect->mapDefaultBusParameters(); }), "unlock cyclic data");
    // The mapping is complete when giving the lock back fails, so the caller gets an exception
    // although all four default entries are in place.
    EXPECT_EQ(cyclic->mappings.size(), 4u) << "the mapping itself was made";
}

TEST_F(DriveSercosAspectTest, AMappingWithoutTheOtherDirectionsConnectionGivesTheLockBack)
{
    // The drive-to-master connection does not exist yet: its buffer is not there.
    EXPECT_EQ(codeOf([&] { aspect->mapDefaultIdns(Direction::MasterToDevice); }), DeviceApiResult::ConnectionNotAvailable);
    EXPECT_EQ(codeOf([&] { aspect->clearMasterCyclicConfiguration(Direction::MasterToDevice); }),
              DeviceApiResult::ConnectionNotAvailable);
    bool taken = false;
    std::thread other([&] {
        aspect->lockCyclicDataPointer();
        aspect->unlockCyclicDataPointer();
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

// The words behind the drive's pointers lie in the connections' buffers, which the motion
// task copies to and from the hardware under the buffers' lock.
TEST_F(DriveSercosAspectTest, TheDrivesLockHoldsTheLockOfTheConnectionsBuffersWithIt)
{
    aspect->lockCyclicDataPointer();
    EXPECT_EQ(master.connections.cyclicDataHeld.load(), 1);
    aspect->unlockCyclicDataPointer();
    EXPECT_EQ(master.connections.cyclicDataHeld.load(), 0);

    // The drive's own lock is taken first and the buffers' lock second. When the second is refused
    // the first has to be given back, or the thread below would wait for ever.
    master.connections.cyclicDataLockFails = true;
    EXPECT_EQ(textOf([&] { aspect->lockCyclicDataPointer(); }), "lock cyclic data");
    EXPECT_EQ(codeOf([&] { aspect->lockCyclicDataPointer(); }), DeviceApiResult::CyclicDataLock);
    master.connections.cyclicDataLockFails = false;
    bool taken = false;
    std::thread other([&] {
        aspect->lockCyclicDataPointer();
        aspect->unlockCyclicDataPointer();
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken) << "the drive's own lock was given back when the buffers' lock was refused";
    EXPECT_EQ(master.connections.cyclicDataHeld.load(), 0);
}

// The motion task's walk over the devices holds the buffers once for all of them. A drive's
// lock that another task holds is waited for with the buffers given back: that task, which
// takes them after the drive's lock, gets them and finishes.
TEST_F(DriveSercosAspectTest, WithinAWalkTheDriveTakesOnlyItsOwnLockAndWaitsForItWithoutTheBuffers)
{
    // Counts how many holders the buffers have; the numbers below tell who has them at each step.
    std::atomic<int>& held = master.connections.cyclicDataHeld;
    {
        const Sercos::Master::CyclicDataWalk walk(&master.connections);
        EXPECT_TRUE(Sercos::Master::CyclicDataWalk::holds(&master.connections));
        EXPECT_EQ(held.load(), 1);
        // The walk already holds the buffers for this thread, so the drive adds no hold of its own
        // and the count stays at 1.
        aspect->lockCyclicDataPointer();
        EXPECT_EQ(held.load(), 1);
        aspect->unlockCyclicDataPointer();
        EXPECT_EQ(held.load(), 1);

        std::atomic<bool> otherHolds{false};
        std::atomic<bool> buffersGivenBack{false};
        // The fake counts holds and does not exclude anyone, so this thread gets through while the
        // walk has the buffers, and the count becomes 2. It falls back to 1 when the walk gives up
        // its hold to wait for the drive's lock.
        std::thread other([&] {
            aspect->lockCyclicDataPointer();
            otherHolds = true;
            // Only this task's own hold left: the walk let the buffers go (the test's task gets
            // to its take when the host lets it).
            (void)TestCommon::waitUntil([&] {
                buffersGivenBack = held.load() == 1;
                return buffersGivenBack.load();
            });
            // Released only after the wait, so that the main thread really meets a lock in use. If
            // the wait times out, the lock is still released, and the test fails on the flag
            // instead of hanging.
            aspect->unlockCyclicDataPointer();
        });
        // The main thread must not try the lock earlier, or it could get it first and never have
        // to wait.
        while (!otherHolds.load()) {
            std::this_thread::yield();
        }
        aspect->lockCyclicDataPointer();
        other.join();
        EXPECT_TRUE(buffersGivenBack.load());
        EXPECT_EQ(held.load(), 1) << "the walk holds the buffers again";
        aspect->unlockCyclicDataPointer();
        EXPECT_EQ(held.load(), 1);
    }
    EXPECT_EQ(held.load(), 0);
    EXPECT_FALSE(Sercos::Master::CyclicDataWalk::holds(&master.connections));

    // A walk that cannot take the buffers holds nothing: the drive takes them itself.
    master.connections.cyclicDataLockFails = true;
    {
        const Sercos::Master::CyclicDataWalk walk(&master.connections);
        EXPECT_FALSE(Sercos::Master::CyclicDataWalk::holds(&master.connections));
        // With the walk empty-handed, the drive tries the buffers' lock for itself and reports the
        // refusal as its own error.
        EXPECT_EQ(codeOf([&] { aspect->lockCyclicDataPointer(); }), DeviceApiResult::CyclicDataLock);
    }
    master.connections.cyclicDataLockFails = false;
    EXPECT_EQ(held.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Stall torque, reset, diagnosis

TEST_F(DriveSercosAspectTest, StallTorqueIsReadOverTheServiceChannel)
{
    // The read goes through the slave's service channel, so the slave has to be attached first.
    bind();
    master.actualPhase = Phase::Cp4;
    // The factor is 1000 divided by the torque in Nm, and the raw value counts hundredths: 250 is
    // 2.5 Nm and gives 400, 1000 is 10 Nm and gives 100. The second case delivers the usable 250
    // together with a failure answer, which shows that the answer decides before the data does.
    struct Case {
        DeviceApiResult::Type answer;
        std::uint16_t raw;
        bool readable;
        double factor;
    };
    const std::vector<Case> cases{
        {DeviceApiResult::Success, 250, true, 400.0},
        {static_cast<DeviceApiResult::Type>(-306), 250, false, 0.0},
        {DeviceApiResult::Success, 0, false, 0.0}, // no factor can be made of 0
        {DeviceApiResult::Success, 1000, true, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        channel.onRequest = [&](std::uint32_t idn, unsigned short* data, unsigned int length) {
            EXPECT_EQ(idn, StallTorqueIdn);
            EXPECT_EQ(length, 2u);
            if (data != nullptr) {
                *data = c.raw;
            }
            return c.answer;
        };
        if (c.readable) {
            EXPECT_DOUBLE_EQ(aspect->readContinuousStallTorque(StallTorqueIdn), c.factor);
            EXPECT_DOUBLE_EQ(aspect->getContinuousStallTorqueInNm(), c.raw * 0.01);
        } else {
            EXPECT_EQ(codeOf([&] { (void)aspect->readContinuousStallTorque(StallTorqueIdn); }),
                      DeviceApiResult::FatalError);
            EXPECT_EQ(textOf([&] { (void)aspect->readContinuousStallTorque(StallTorqueIdn); }),
                      "Cannot read continuous stall torque!");
        }
        // The flag follows the latest read: it goes from true to false at the first failure and is
        // true again after the last case.
        EXPECT_EQ(aspect->wasStallTorqueReadOutSuccesfully(), c.readable);
    }
}

TEST_F(DriveSercosAspectTest, TheResetCommandIsQueuedWithoutWaitingAndItsStateAskedLater)
{
    bind();
    master.actualPhase = Phase::Cp4;
    std::vector<std::uint32_t> started;
    // Only RequestPending counts as queued. An immediate Success gives false as well, just like
    // the two failures.
    for (const auto answer : {DeviceApiResult::RequestPending, static_cast<DeviceApiResult::Type>(-306),
                              static_cast<DeviceApiResult::Type>(-308), DeviceApiResult::Success}) {
        SCOPED_TRACE(static_cast<int>(answer));
        channel.onRequest = [&](std::uint32_t idn, unsigned short*, unsigned int) {
            started.push_back(idn);
            return answer;
        };
        EXPECT_EQ(aspect->issueBusCommandForReset(), answer == DeviceApiResult::RequestPending);
    }
    // Four calls make exactly four requests, so a failed one is not repeated within the call.
    EXPECT_EQ(started, std::vector<std::uint32_t>(4, Sercos::IDN::ResetClass1Diagnostic.getIdnNumber()));

    channel.answer = DeviceApiResult::RequestPending;
    // The answer of the channel is passed on unchanged, so the caller can ask again until it is no
    // longer pending.
    EXPECT_EQ(aspect->checkResetStatus(), DeviceApiResult::RequestPending);
    channel.answer = DeviceApiResult::Success;
    EXPECT_EQ(aspect->checkResetStatus(), DeviceApiResult::Success);
}

TEST_F(DriveSercosAspectTest, DiagnosisResetNeedsPhase2AndTellsTheSlaveOnlyOfAnError)
{
    bind();
    aspect->mapDefaultBusParameters();
    master.actualPhase = Phase::Cp1;
    // The refusal below CP2 uses the same result code as the ones outside operation; only the text
    // tells them apart.
    EXPECT_EQ(codeOf([&] { aspect->resetBusDeviceDiagnosis(); }), DeviceApiResult::NotInPhase4);
    EXPECT_EQ(textOf([&] { aspect->resetBusDeviceDiagnosis(); }), "Sercos not in phase 2");

    master.actualPhase = Phase::Cp2;
    setStatus(ReadyToOperate);
    aspect->resetBusDeviceDiagnosis();
    EXPECT_EQ(slave.diagnosisResets, 0) << "no error";

    // The error bit in the drive's status is what makes the aspect pass the reset on, and it does
    // so once.
    setStatus(ReadyToOperate | ErrorBit);
    aspect->resetBusDeviceDiagnosis();
    EXPECT_EQ(slave.diagnosisResets, 1);
}

// ---------------------------------------------------------------------------------------
// Admission

class DriveAdmissionTest : public DriveSercosAspectTest {};

TEST_F(DriveAdmissionTest, AVt64sIsAdmittedByItsHardwareVersionAndRefusedOtherwise)
{
    // The first two cases pass because the hardware version contains VT64, whatever the name says.
    // Once the hardware fails, the name only decides which message is logged; the result code is
    // the same.
    struct Case {
        const char* required;
        bool check;
        const char* hardware;
        const char* name;
        bool admitted;
        const char* message; // expected part of the one message logged, or null
    };
    const std::vector<Case> cases{
        {"VT64S", true, "HW VT64 rev 3", "Veltra 64", true, nullptr},
        {"VT64S", true, "VT64", "", true, nullptr},
        {"VT64S", true, "HW 2", "Veltra 64 drive", false,
         "Not valid firmware bundle of VT64S with Topological Address 1."},
        {"VT64S", true, "HW 2", "Other", false, "Wrong DeviceID VT58S on Topological Address 1. Required: VT64S"},
        {"VT64S", false, "HW 2", "Other", true, nullptr}, // nothing checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hardware) + " / " + c.name);
        // The plate carries the required id and vendor code, so the plain identity check is
        // satisfied and only hardware version and name can decide.
        slave.typePlate.set(0x5A, c.required, c.hardware, c.name);
        aspect->setDeviceInformation(c.required, 0x5A, c.check);
        aspect->setCurrentWorkingMode(DeviceAPI::WorkingMode::Activated);
        aspect->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        if (c.admitted) {
            EXPECT_TRUE(aspect->connectWithPhysicalSlave());
            // Detached again so that the next case makes a connection of its own.
            aspect->disconnectFromPhysicalSlave();
        } else {
            EXPECT_EQ(codeOf([&] { (void)aspect->connectWithPhysicalSlave(); }),
                      DeviceApiResult::DeviceInfoDoesNotMatchTypePlate);
        }
        // Drained once per case, so a message cannot be counted for the case after it.
        const std::vector<std::string> texts = loggedTexts();
        if (c.message == nullptr) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
        }
    }
}

TEST_F(DriveAdmissionTest, OtherRequiredDeviceIdsAreDecidedByTheIdentityCheckAlone)
{
    // The hardware rule hangs on the exact text VT64S: a longer, shorter or lower-case id does not
    // bring it in, and the same hardware version that was refused above is admitted here without a
    // message.
    for (const char* required : {"VT64S2", "", "VT64", "vt64s"}) {
        SCOPED_TRACE(required);
        slave.typePlate.set(0x5A, required, "HW 2", "Other");
        aspect->setDeviceInformation(required, 0x5A, true);
        aspect->setCurrentWorkingMode(DeviceAPI::WorkingMode::Activated);
        aspect->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        EXPECT_TRUE(aspect->connectWithPhysicalSlave());
        aspect->disconnectFromPhysicalSlave();
        EXPECT_TRUE(loggedTexts().empty());
    }
    // A mismatching identity stays refused whatever the plate's hardware says.
    slave.typePlate.set(0x5A, "VT64", "VT64", "Veltra 64");
    // The hardware version would satisfy the extra rule, but the plate's id VT64 is not the
    // required VT64S, and the identity check has to hold as well.
    aspect->setDeviceInformation("VT64S", 0x5A, true);
    EXPECT_EQ(codeOf([&] { (void)aspect->connectWithPhysicalSlave(); }),
              DeviceApiResult::DeviceInfoDoesNotMatchTypePlate);
}

} // namespace ZV_TEST_FILE_NAMESPACE
