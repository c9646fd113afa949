// End to end in the kernel: what the PLC does to an axis's power between two motion cycles
// while it connects a drive. The motion cycle samples the power request once a cycle, so an
// off and on again between two cycles never reaches it; a request that stands is served all
// the same: the drive connected is enabled and the axis comes to Standstill.

#include "KernelUnderTest.hpp"
#include "common/RowFailures.hpp"
#include "common/TestFileScope.hpp"

#include "fakes/ScriptedDrive.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using SystemTest::KernelUnderTest;

// What the PLC does between two cycles, in this order.
enum class Call { on, off, connect };

std::string describe(const std::vector<Call>& calls)
{
    std::string text;
    for (const Call call : calls) {
        text += text.empty() ? "" : ", ";
        text += call == Call::on ? "power on" : call == Call::off ? "power off" : "connect";
    }
    return text;
}

TEST(PowerAroundAConnect, ADriveConnectedWhilePowerIsRequestedIsEnabledWhateverThePowerRequestsDidBetweenTwoCycles)
{
    const std::vector<std::vector<Call>> gaps = {{Call::connect, Call::on},
                                                 {Call::off, Call::connect, Call::on},
                                                 {Call::connect, Call::off, Call::on},
                                                 {Call::on, Call::off, Call::connect, Call::on},
                                                 {Call::off, Call::on, Call::connect}};
    std::vector<std::string> failures;
    int rows = 0;
    // Before the gap the axis stands on its stand-by drive, unpowered, or powered a cycle ago
    // and still Disabled (its stand-by drive was enabled in that cycle).
    for (const bool poweredACycleAgo : {false, true}) {
        for (const std::vector<Call>& gap : gaps) {
            ++rows;
            // The drive outlives the kernel, whose axis lets it go when it is deleted.
            Fakes::ScriptedDrive drive;
            KernelUnderTest kernel;
            drive.standAt(12.5);
            AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
            kernel.cycle();
            if (poweredACycleAgo) {
                axis.setPowerState(true);
                kernel.cycle();
            }
            std::ostringstream faults;
            if (axis.getCurrentStateEnum() != PlcState::Disabled) {
                faults << " before the gap the axis is in state " << axis.getCurrentStateEnum() << ";";
            }
            for (const Call call : gap) {
                if (call == Call::connect) {
                    axis.connectDevice(&drive, 7);
                } else {
                    axis.setPowerState(call == Call::on);
                }
            }
            const auto served = [&] { return drive.isEnabled() && axis.getCurrentStateEnum() == PlcState::Standstill; };
            if (kernel.cycleUntil(served, 20) < 0) {
                faults << " 20 cycles later the drive is " << (drive.isEnabled() ? "" : "not ")
                       << "enabled, the axis in state " << axis.getCurrentStateEnum() << " with power status "
                       << axis.getPowerStatus() << ";";
            }
            if (!faults.str().empty()) {
                failures.push_back(std::string(poweredACycleAgo ? "powered a cycle before, " : "unpowered, ") +
                                   describe(gap) + ":" + faults.str());
            }
            kernel.facade.deleteAxis(&axis);
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

} // namespace ZV_TEST_FILE_NAMESPACE
