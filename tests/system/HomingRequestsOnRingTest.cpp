// A homing's service-channel requests on the simulated ring are the homing's own: a torque
// homing's limits written to its drive and restored after it, a drive-based homing's home
// position written to its drive and its procedure command. A PLC program fetching and aborting, through the
// hard master's externals and through the drive's own, ids it was never handed (the ones
// that follow its own last request, as a careless or hostile program would guess them)
// takes none of their results and aborts none of them: the homings end as they would alone.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "Sercos/IDN.hpp"
#include "system/SercosRingSystem.hpp"
#include "system/ServiceChannelPlcCodes.hpp"
#include "system/TorqueHomingAgainstNoBlock.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using Result = DeviceAPI::DeviceApiResult;
using Sercos::IDN;
using SystemTest::Phase;
using SystemTest::PlcState;
using namespace SystemTest::ServiceChannelPlcCodes;

// An axis on the ring's one drive, powered and homed at 0, at 1 ms cycles.
class HomingOnRing {
public:
    // Each early return leaves ready false, and axis_ may still be null then, so a test checks
    // ready before it uses anything else.
    HomingOnRing() : system_("drive address=1 resolution=131072 kv=50\n", FacadeController::defaultBuilders(), "ring cycle=1ms clock=master")
    {
        if (!system_.start()) {
            return;
        }
        DeviceAPI::DeviceFacadeIf& devices = system_.devices();
        handle_ = devices.createBusDriveAndReturnHandle();
        devices.getBusAspectByHandle(handle_)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        // The torque command and the actual torque are mapped before the ring is led to Cp4, since
        // Sercos settles the cyclic data in the phases before it.
        devices.getDriveByHandle(handle_)->mapCyclicDataForCST(IDN::SetTorque.getIdnNumber());
        devices.getBusAspectByHandle(handle_)->mapBusSpecificParameterIdToMasterCyclicConfiguration(
            DeviceAPI::MasterCommunicationType::DeviceToMaster, IDN::ActTorque.getIdnNumber(), 2);
        const auto motion = devices.getMotionAspectByHandle(handle_);
        // The same 131072 as in the ring's drive line above; the two have to change together.
        motion->setIncrementResolution(131072.0);
        motion->setPositionResolution(360.0);
        axis_ = &system_.createAxisOn(handle_);
        if (!system_.reach(Phase::Cp4) || !system_.powerAndHome(handle_, *axis_)) {
            return;
        }
        ready = true;
    }

    // A torque homing that finds no block within its 20 units and ends by its error.
    MotionJobIf* startTorqueHoming()
    {
        // This local is captured by reference. That holds because start() runs the lambda only
        // before it returns.
        const RefValueChain::HomingTorqueMovementParameters movement = SystemTest::torqueHomingAgainstNoBlock();
        return start(MotionJobType::TorqueHoming, [&](unsigned char* bytes) {
            return RefValueChain::HomingTorqueParameters::createInstance(bytes, axis_, 0.0, movement);
        });
    }
    MotionJobIf* startDriveBasedHoming(double homePosition)
    {
        return start(MotionJobType::DriveBasedHoming, [&](unsigned char* bytes) {
            return RefValueChain::DriveBasedHomingParameters::createInstance(bytes, axis_, homePosition);
        });
    }
    // Asks the simulated ring itself, where the drive with address 1 has index 0, so the checks
    // see what has reached the drive and not what a request reported.
    std::int64_t driveValue(const IDN& idn) { return SystemTest::ringParameterValue(system_.ring(), 0, idn); }

    SystemTest::SercosRingSystem& system() { return system_; }
    AxisIf& axis() { return *axis_; }
    std::uint32_t handle() const { return handle_; }
    bool ready = false;

private:
    // Raw storage in which createInstance builds a homing's parameters. It is handed just the
    // pointer and no size, so a bigger parameter type needs a bigger array here.
    struct alignas(16) RecordMemory {
        unsigned char bytes[512];
    };

    // Tries again and again for up to 10 s of ring time until a job is both created and started.
    // Returns nullptr if none was, which the caller has to check.
    template <typename Make>
    MotionJobIf* start(MotionJobType::Type type, Make&& make)
    {
        // A homing is refused while the axis still restores what the one before changed.
        MotionJobIf* job = nullptr;
        (void)system_.waitInRingTime(
            [&] {
                job = system_.asPlc([&]() -> MotionJobIf* {
                    try {
                        // Every attempt takes a new record, a refused one too. The deque matters:
                        // emplace_back leaves the earlier records where they are, while a growing
                        // vector would move them away from under the jobs that point to them.
                        MotionJobParameter parameter(type, make(records_.emplace_back().bytes));
                        MotionJobIf* const created = system_.kernel().createMotionJob(parameter);
                        axis_->startJob(created, RefValueChain::Axis::BufferMode::Aborting, 0.0);
                        return created;
                    } catch (...) {
                        // Any exception counts as a refusal and leads to another attempt, so a
                        // lasting mistake in the parameters shows up only as nullptr after the 10
                        // s.
                        return nullptr;
                    }
                });
                return job != nullptr;
            },
            10s);
        return job;
    }

    SystemTest::SercosRingSystem system_;
    std::uint32_t handle_ = 0;
    // Not owned: refers to the axis that system_ created, and is null until the constructor has
    // got that far.
    AxisIf* axis_ = nullptr;
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<RecordMemory> records_;
};

// Runs eight rows, two kinds of homing by four ways to poke. Each row learns the current id from a
// probe, starts a homing, pokes the ids after the probe's while it runs, then judges how the
// homing ended and what the PLC was told. Findings are gathered, so one bad row does not hide the
// others.
TEST(HomingRequestsOnRing, AHomingsRequestsStayItsOwnWhateverIdsThePlcFetchesOrAborts)
{
    struct Homing {
        const char* what;
        bool torque;
    };
    struct Way {
        const char* what;
        // The PLC's call with an id; what it must answer.
        std::function<std::int32_t(std::uint32_t)> poke;
        std::int32_t answer;
    };
    // Ids a homing's requests, and its procedure command's steps, may take after the probe's.
    constexpr std::uint32_t Window = 24;
    std::vector<std::string> failures;
    for (const Homing homing : {Homing{"torque homing", true}, Homing{"drive-based homing", false}}) {
        // One rig serves all four ways of a homing, so each row has to leave the axis and the
        // drive fit for the next.
        HomingOnRing rig;
        ASSERT_TRUE(rig.ready) << homing.what;
        Cds::SercosHardMasterFunctionWrapper master(rig.system().master());
        Cds::DeviceApiFunctionWrapper devices(rig.system().devices(), rig.system().master());
        const std::uint32_t drive = rig.handle();
        // The hard master's calls name the slave by its address 1, the drive's own calls by the
        // device handle. Each record starts with -1 as its result, which the call has to replace.
        const Way ways[] = {
            {"hard master fetch",
             [&](std::uint32_t id) {
                 tagfc_readservicechannelresult_struct r{1, id, -1};
                 master.readservicechannelresult(&r);
                 return r.result;
             },
             Result::RequestNotFound},
            {"hard master abort",
             [&](std::uint32_t id) {
                 tagfc_abortservicechannelcommand_struct r{1, id, -1};
                 master.abortservicechannelcommand(&r);
                 return r.result;
             },
             1},
            {"drive fetch",
             [&](std::uint32_t id) {
                 tagfc_busdevicereadasyncbuscommunicationresult_struct r{drive, id, -1};
                 devices.busdevicereadasyncbuscommunicationresult(&r);
                 return r.result;
             },
             Result::RequestNotFound},
            {"drive abort",
             [&](std::uint32_t id) {
                 tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct r{
                     drive, static_cast<std::uint16_t>(id), -1};
                 devices.busdeviceabortasyncbuscommunicationrequestcauseoftimeout(&r);
                 return r.result;
             },
             1},
        };
        // Read once before the first homing and compared in every row, so a limit that one row
        // fails to restore also fails the rows after it.
        const std::int64_t currentLimit = rig.driveValue(IDN::CtrlIMax);
        const std::int64_t positionDiffLoad = rig.driveValue(IDN::PositionDiffLoad);
        double home = 0.0;
        for (const Way& way : ways) {
            const std::string row = std::string(homing.what) + ", " + way.what;
            // The PLC's own request shows where the slave's ids stand.
            std::uint16_t probe[2]{};
            tagfc_executereadidndataasync_struct probed{1, IDN::VendorCode.getIdnNumber(), OperationData, probe, 2, -1, 0};
            master.executereadidndataasync(&probed);
            ASSERT_EQ(probed.result, Result::RequestPending) << row;
            // Starts as pending so that only an answer from the fetch can end the wait. Any other
            // result ends it, an error too: the probe is there for its id, not for its data.
            tagfc_readservicechannelresult_struct fetched{1, probed.requestHandle, Result::RequestPending};
            ASSERT_TRUE(rig.system().waitForRingCycles(
                [&] {
                    master.readservicechannelresult(&fetched);
                    return fetched.result != Result::RequestPending;
                },
                1000))
                << row;

            // The home position moves on with each row, 5, 10, 15, 20. A written one therefore
            // differs from the value the row before left in the drive, and the comparison with
            // homeWrittenBefore can tell a write from none.
            home += 5.0;
            const std::int64_t homeWrittenBefore = rig.driveValue(IDN::Vt64SHomingSetPosition);
            MotionJobIf* const job = homing.torque ? rig.startTorqueHoming() : rig.startDriveBasedHoming(home);
            ASSERT_NE(job, nullptr) << row;
            std::string answers;
            JobState::Type state = JobState::executing;
            // Until the homing has ended and, after a torque homing, the drive's limits are back.
            const auto settled = [&] {
                // Kept outside the lambda, because the verdict below uses the state of the last
                // look.
                state = rig.system().stateOf(*job);
                const bool ended = state == JobState::done || state == JobState::aborted || state == JobState::error;
                // The end of the job is not enough for a torque homing, as its limits are written
                // back only afterwards.
                return ended && (!homing.torque || (rig.driveValue(IDN::CtrlIMax) == currentLimit &&
                                                    rig.driveValue(IDN::PositionDiffLoad) == positionDiffLoad));
            };
            (void)rig.system().waitForRingCycles(
                [&] {
                    // The whole window is poked before each look at the homing, so even a homing
                    // that ends at once has been poked at least once.
                    for (std::uint32_t k = 1; k <= Window; ++k) {
                        // Were the probe's id 7 after the modulo, ids 8 to 31 would be tried,
                        // which the homing's own requests are expected to fall into.
                        const std::int32_t answer = way.poke(probed.requestHandle % Ids + k);
                        // The length limit keeps the report readable when wrong answers repeat
                        // cycle after cycle; those past about 200 characters are dropped.
                        if (answer != way.answer && answers.size() < 200) {
                            answers += " id +" + std::to_string(k) + ": " + std::to_string(answer) + ";";
                        }
                    }
                    return settled();
                },
                3000);
            // Let the restore after the homing finish before the outcome is judged.
            (void)rig.system().waitForRingCycles(settled, 500);
            const Cds::MotionInterfaceResults::Type error =
                rig.system().asPlc([&] { return job->getMotionInterfaceErrorId(); });
            std::string outcome;
            if (homing.torque) {
                // Here the error is the right ending: with no block to meet, the homing must run
                // out of travel. Done or aborted would mean that something interfered.
                if (state != JobState::error || error != Cds::MotionInterfaceResults::MaxTravelDistanceExceeded) {
                    outcome += " the homing ended in state " + std::to_string(state) + " with error " +
                               std::to_string(error) + ", not by its overrun;";
                }
                // Checked again because both waits may have run out with the limits still changed.
                if (rig.driveValue(IDN::CtrlIMax) != currentLimit ||
                    rig.driveValue(IDN::PositionDiffLoad) != positionDiffLoad) {
                    outcome += " the drive's limits were left at " + std::to_string(rig.driveValue(IDN::CtrlIMax)) +
                               " and " + std::to_string(rig.driveValue(IDN::PositionDiffLoad)) + ";";
                }
            } else if (state != JobState::done || rig.driveValue(IDN::Vt64SHomingSetPosition) == homeWrittenBefore) {
                // Asks for a normal end and for a changed home position in the drive. The check is
                // for change only, not for the exact value.
                outcome += " the homing ended in state " + std::to_string(state) + " with error " +
                           std::to_string(error) + ", its home position " +
                           (rig.driveValue(IDN::Vt64SHomingSetPosition) == homeWrittenBefore ? "not " : "") +
                           "written;";
            }
            if (!outcome.empty()) {
                failures.push_back(row + ":" + outcome);
            }
            // Reported apart from the outcome, since a PLC call can get a wrong answer even though
            // the homing ends as it should.
            if (!answers.empty()) {
                failures.push_back(row + ": the PLC was answered" + answers);
            }
            // A torque homing's expected error can leave the axis in ErrorStop, where it takes no
            // new motion until it is reset. Without this the next row could not start its homing.
            if (rig.system().stateOf(rig.axis()) == PlcState::ErrorStop) {
                rig.system().asPlc([&] { rig.axis().startReset(); });
                ASSERT_TRUE(rig.system().waitInRingTime([&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s))
                    << row;
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

} // namespace ZV_TEST_FILE_NAMESPACE
