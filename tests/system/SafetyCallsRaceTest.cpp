// A PLC task's safety calls held inside, at a lock they pass, while a second PLC task
// deletes what they found and the motion task sweeps it in NRT: the safe node whose type
// plate a call reads (with its device), or the safety logic controller a new node registers
// with. A call keeps what it found for as long as it uses it, or copies it under the lock
// that found it; what went before the call found it answers its code. Built into the
// ThreadSanitizer program as well, which judges every value the tasks share.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "common/CallHeldAtLock.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using SystemTest::Phase;
using Hold = Os::testing::HoldPoint;
using HeldCall = TestSupport::CallHeldAtLock;

constexpr std::int32_t NotWritten = 0x7EADBEEF;
constexpr std::int32_t Generic = -8000;
constexpr std::int32_t NoController = DeviceAPI::DeviceApiResult::InvalidSafeDeviceHandle;
// Ring cycles that the motion task's sweep takes many times over in NRT (it runs every
// second cycle there).
constexpr std::uint64_t SweepCycles = 400;

// The station's module 4 (safety address 2) as the ring gives its identity.
constexpr std::uint8_t Module = 4;
constexpr std::uint16_t SafetyAddress = 2;

// An I/O station with two safe modules (topological address 1) and a safety logic
// controller (2), 250 us cycles; the station's bus device and the controller made in NRT
// through the externals, as a PLC program makes them.
class SafetyRing {
public:
    SafetyRing()
    {
        if (!system.start()) {
            ADD_FAILURE() << "the bus did not reach NRT";
            return;
        }
        tagfc_createbusdeviceandreturnhandle_struct created{NotWritten, 0};
        externals.createbusdeviceandreturnhandle(&created);
        station = created.deviceHandle;
        tagfc_busdevicesetconfiguredtopologicaladdress_struct at{station, 1, NotWritten};
        externals.busdevicesetconfiguredtopologicaladdress(&at);
        tagfc_safelogicsercosslavecreate_struct slc{&controller, NotWritten};
        externals.safelogicsercosslavecreate(&slc);
        tagfc_busdevicesetconfiguredtopologicaladdress_struct slcAt{controller, 2, NotWritten};
        externals.busdevicesetconfiguredtopologicaladdress(&slcAt);
        EXPECT_EQ(created.result, 0);
        EXPECT_EQ(at.result, 0);
        EXPECT_EQ(slc.result, 0);
        EXPECT_EQ(slcAt.result, 0);
    }

    std::int32_t addNode(std::uint32_t toController, std::uint8_t module, std::uint16_t safetyAddress)
    {
        tagfc_addsafenodetoslave_struct node{station, toController, module, 1, safetyAddress, 13, 15, NotWritten};
        externals.addsafenodetoslave(&node);
        return node.result;
    }
    std::int32_t mark(std::uint32_t device)
    {
        tagfc_markfordeletion_struct r{device, NotWritten};
        externals.markfordeletion(&r);
        return r.result;
    }
    std::uint32_t deviceCount() { return system.devices().getNumberOfAllAvailableDevices(); }
    // Until the sweep has left that many devices, within SweepCycles.
    bool sweptTo(std::uint32_t count)
    {
        return system.waitForRingCycles([&] { return deviceCount() == count; }, SweepCycles);
    }

    SystemTest::SercosRingSystem system{"io address=1 safemodules=4:47285:322:HW-4,5:47285:322\nslc address=2\n",
                                        FacadeController::defaultBuilders(), "ring cycle=250us clock=master"};
    Cds::DeviceApiFunctionWrapper externals{system.devices(), system.master()};
    std::uint32_t station = 0;
    std::uint32_t controller = 0;
};

struct TypePlate {
    std::int32_t result = NotWritten;
    std::string firmware;
    std::string hardware;
    std::string vendorDeviceId;
};

TypePlate readTypePlate(Cds::DeviceApiFunctionWrapper& externals, std::uint32_t controller)
{
    tagfc_getsafenodetypeplate_struct r{controller, SafetyAddress, NotWritten, "x", "x", "x"};
    externals.getsafenodetypeplate(&r);
    return TypePlate{r.result, r.firmwareVersion, r.hardwareVersion, r.vendorDeviceId};
}

// The type plate of a node read while the PLC deletes the node's device (or the
// controller) and the bus goes down to NRT, where the motion task sweeps it: held before
// the call finds the controller, before it finds the node, and once it has found the node.
// What went before the call found it answers its code with empty texts; a node found gives
// the texts its module read.
TEST(SafetyCallRace, ATypePlateReadHeldWhileItsNodeOrControllerIsSweptAnswersItsCodeOrTheTextsItFound)
{
    struct Row {
        const char* what;
        const char* lock;
        Hold point;
        bool controllerSwept;
        std::int32_t result;
    };
    for (const Row& row : {Row{"before the controller is found; the controller swept", "DeviceLock", Hold::beforeTake,
                               true, NoController},
                           Row{"before the node is found; its device swept", "allSafeNodesLock", Hold::beforeTake,
                               false, Generic},
                           Row{"once the node is found; its device swept", "allSafeNodesLock", Hold::afterGive, false,
                               0}}) {
        SCOPED_TRACE(row.what);
        SafetyRing ring;
        ASSERT_EQ(ring.addNode(ring.controller, Module, SafetyAddress), 0);
        ASSERT_EQ(ring.addNode(ring.controller, 5, 3), 0);
        ASSERT_TRUE(ring.system.reach(Phase::Cp4)) << ring.system.reachNote();
        const TypePlate before = readTypePlate(ring.externals, ring.controller);
        ASSERT_EQ(before.result, 0);
        ASSERT_EQ(before.firmware, "322");
        ASSERT_EQ(before.hardware, "HW-4");
        ASSERT_EQ(before.vendorDeviceId, "47285");

        TypePlate read;
        HeldCall call(row.lock, row.point, 0, [&] { read = readTypePlate(ring.externals, ring.controller); });
        ASSERT_TRUE(call.held());
        EXPECT_EQ(ring.mark(row.controllerSwept ? ring.controller : ring.station), 0);
        ASSERT_TRUE(ring.system.reach(Phase::Nrt));
        EXPECT_TRUE(ring.sweptTo(1)) << ring.deviceCount() << " devices";
        call.goOn();

        EXPECT_EQ(read.result, row.result);
        if (row.result == 0) {
            EXPECT_EQ(read.firmware, "322");
            EXPECT_EQ(read.hardware, "HW-4");
            EXPECT_EQ(read.vendorDeviceId, "47285");
        } else {
            EXPECT_EQ(read.firmware + read.hardware + read.vendorDeviceId, "") << "nothing read as a type plate";
        }
    }
}

// A node added while a second PLC task deletes its controller and the motion task sweeps it
// (the bus is in NRT): held before the call finds the controller, before it checks the
// station's nodes for the module index, before the node registers with the controller, and
// once it has registered. Once the call holds the controller it stays until the call is
// done, and then goes, with the node where it was registered: the station takes a node at
// that module again, with a new controller. Deleted before the node found it, it answers its
// code and nothing is added.
TEST(SafetyCallRace, ANodeAddedHeldWhileItsControllerIsSweptKeepsTheControllerOrAnswersItsCode)
{
    struct Row {
        const char* what;
        const char* lock;
        Hold point;
        // Passes of the lock before the hold: the call finds the station's device first.
        unsigned int skip;
        // Whether the call holds the controller there.
        bool kept;
        std::int32_t result;
    };
    for (const Row& row :
         {Row{"before the controller is found", "DeviceLock", Hold::beforeTake, 1, false, NoController},
          // Held, the controller is deleted all the same: the node finds it so.
          Row{"before the node's module index is checked", "localSafeNodeLock", Hold::beforeTake, 0, true,
              NoController},
          Row{"before the node registers", "allSafeNodesLock", Hold::beforeTake, 0, true, 0},
          Row{"once the node has registered", "allSafeNodesLock", Hold::afterGive, 0, true, 0}}) {
        SCOPED_TRACE(row.what);
        SafetyRing ring;
        ASSERT_EQ(ring.deviceCount(), 2u);

        std::int32_t added = NotWritten;
        HeldCall call(row.lock, row.point, row.skip,
                      [&] { added = ring.addNode(ring.controller, Module, SafetyAddress); });
        ASSERT_TRUE(call.held());
        EXPECT_EQ(ring.mark(ring.controller), 0);
        // Held, the controller stays while the call holds it; else the sweep takes it.
        EXPECT_EQ(ring.sweptTo(1), !row.kept) << ring.deviceCount() << " devices";
        call.goOn();
        EXPECT_EQ(added, row.result);
        EXPECT_TRUE(ring.sweptTo(1)) << "the controller goes once the call is done";

        // The station keeps no node of the controller that went.
        tagfc_safelogicsercosslavecreate_struct slc{&ring.controller, NotWritten};
        ring.externals.safelogicsercosslavecreate(&slc);
        ASSERT_EQ(slc.result, 0);
        EXPECT_EQ(ring.addNode(ring.controller, Module, SafetyAddress), 0);
        EXPECT_NO_THROW(ring.system.devices().getSafeLogicDeviceByHandle(ring.controller)->getRegisteredSafeNode(
            SafetyAddress));
        EXPECT_EQ(ring.mark(ring.station), 0);
        EXPECT_TRUE(ring.sweptTo(1)) << "the station goes with its node";
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
