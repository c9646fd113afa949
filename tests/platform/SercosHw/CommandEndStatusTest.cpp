// A slave whose procedure command ends with a data status of the topology's choosing.

#include "SercosHwTestSupport.hpp"

#include "SercosSim/Ring.hpp"

#include <gtest/gtest.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using Sercos::IDN;
using Op = ServiceChannelOperation;

TEST(CommandEndStatus, TheCommandRunsThenReportsTheGivenStatusUntilCleared)
{
    install(R"(ring cycle=250us clock=manual
drive address=1
param P-0-3911 attr=0x00090000 command=status:170 cycles=10
param P-0-3912 attr=0x00090000 command=status:0 cycles=10
)");
    MiniMaster master;
    master.upToPhase2();
    // The second command ends with 0, the same value a cleared command reads, so only the one
    // ending with 170 shows that clearing changes the status.
    for (const auto& [number, status] : {std::pair<std::uint32_t, std::uint32_t>{3911, 170}, {3912, 0}}) {
        const IDN command = IDN::compose('P', 0, number, 0, 0);
        Word32 value;
        ASSERT_EQ(runRequest(master, 0, Op::SetProcedureCommand, command, 0, &value, 4).result, 0);
        // Read before the ten cycles set in the topology have passed, so the command must still
        // report 7 here, even though its end status is already fixed.
        ASSERT_EQ(runRequest(master, 0, Op::ReadProcedureCommandStatus, command, 0, &value, 4).result, 0);
        EXPECT_EQ(value.value, 7u) << "running";
        master.runCycles(10);
        ASSERT_EQ(runRequest(master, 0, Op::ReadProcedureCommandStatus, command, 0, &value, 4).result, 0);
        EXPECT_EQ(value.value, status);
        // The end status stays readable until this request; the read after it must give 0.
        ASSERT_EQ(runRequest(master, 0, Op::ClearProcedureCommand, command, 0, &value, 4).result, 0);
        ASSERT_EQ(runRequest(master, 0, Op::ReadProcedureCommandStatus, command, 0, &value, 4).result, 0);
        EXPECT_EQ(value.value, 0u) << "cleared";
    }
}

TEST(CommandEndStatus, ATopologyWithAStatusThatIsNoNumberIsRefused)
{
    // Apart from the x this is the first command of the test above, so the refusal can only be due
    // to the status, and parse itself has to throw.
    std::istringstream text(R"(ring cycle=250us clock=manual
drive address=1
param P-0-3911 attr=0x00090000 command=status:x
)");
    EXPECT_THROW(SercosSim::Topology::parse(text), SercosSim::TopologyError);
}

} // namespace
