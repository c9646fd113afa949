// The Sercos aspect factory: aspects wired to the master, the refusal of the safety logic
// controller's aspect once devices are bound, and the predefined bus parameter handles.

#include "DeviceAPI/SercosAspectFactory.hpp"

#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceBusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveBusAspectIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicalBusAspectIf.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "fakes/FakeConnectionManager.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::BusParameterListHandleType;
using Phase = Sercos::Master::PhaseNumerical;

// A master whose two overridden getters hand out its own members, so the pointers the factory
// passes on stay valid exactly as long as this object lives.
class MasterWithConnections : public Fakes::FakeSercosMasterFacade {
public:
    Sercos::Master::ConnectionManagerIf* getConnectionManager() override { return &connections; }
    Sercos::Master::ConnectionEstablisher* getMasterConnectionEstablisher() override { return &establisher; }

    Fakes::FakeConnectionManager connections;
    Sercos::Master::ConnectionEstablisher establisher;
};

// The factory keeps working on master and os for the whole test, so the members it is built from
// are declared before it and are destroyed after it. The list and the factory start unconnected; a
// test joins them with initBusParameterList, and may create the predefined entries first or leave
// them out on purpose.
class SercosAspectFactoryTest : public ::testing::Test {
protected:
    // A list with the 77 predefined entries, as the system assembly creates it.
    static void createPredefinedEntries(DeviceAPI::BusParameterList& list)
    {
        // The list numbers its entries from 0 in creation order, and the handles are these
        // numbers, so this must be the first thing done to a fresh list. A failed ASSERT_EQ leaves
        // only this helper; the calling test goes on.
        for (std::size_t i = 0; i < DeviceAPI::SercosAspectFactory::PredefinedBusParameters; ++i) {
            ASSERT_EQ(static_cast<std::size_t>(list.createEntryInBusParameterList()), i);
        }
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    MasterWithConnections master;
    DeviceAPI::BusParameterList list{os};
    DeviceAPI::SercosAspectFactory factory{master, os};
};

TEST_F(SercosAspectFactoryTest, PredefinedHandlesNameTheirStandardIdns)
{
    createPredefinedEntries(list);
    // The entries must exist before this call, because the factory registers IDNs for entries and
    // does not create them.
    factory.initBusParameterList(&list);
    EXPECT_EQ(factory.getBusParameterList(), &list);

    struct Case {
        std::uint32_t handle;
        Sercos::IDN idn;
    };
    // Samples from both ends and the middle: 0 and 76 are the first and last predefined handles,
    // so a table shifted by one entry shows up here.
    const Case cases[] = {
        {0, Sercos::IDN::SercosAddressParameter}, {3, Sercos::IDN::DiagnosticNumber},
        {31, Sercos::IDN::VendorCode},            {65, Sercos::IDN::DriveControl},
        {66, Sercos::IDN::DriveStatus},           {76, Sercos::IDN::Vt64SHomingSetPosition},
    };
    for (const Case& c : cases) {
        // The lookup returns the plain IDN number, which is why the expected side goes through
        // getIdnNumber().
        EXPECT_EQ(list.getBusSpecificParameterId(static_cast<BusParameterListHandleType>(c.handle),
                                                 DeviceAPI::DeviceBuses::Sercos),
                  c.idn.getIdnNumber())
            << "handle " << c.handle;
    }

    // Exactly 77: every predefined handle has its IDN, a further entry has none.
    for (std::uint32_t handle = 0; handle < 77; ++handle) {
        // Only asks for some registered number; the exact IDN is compared for the six samples
        // above. A handle without an IDN would throw here instead of returning 0.
        EXPECT_NE(list.getBusSpecificParameterId(static_cast<BusParameterListHandleType>(handle),
                                                 DeviceAPI::DeviceBuses::Sercos),
                  0u)
            << handle;
    }
    // With 0 to 76 taken, the 78th entry gets handle 77. It exists in the list but has no Sercos
    // number, and looking that up throws.
    const BusParameterListHandleType next = list.createEntryInBusParameterList();
    EXPECT_EQ(static_cast<std::uint32_t>(next), 77u);
    EXPECT_THROW(list.getBusSpecificParameterId(next, DeviceAPI::DeviceBuses::Sercos), DeviceAPI::DeviceApiException);
}

TEST_F(SercosAspectFactoryTest, TheListsRefusalPassesOn)
{
    // No entries created: the first registration is refused by the list.
    try {
        // The list is still empty in this test, so handle 0, the first to be registered, is
        // unknown to it. The factory lets the list's exception through with its result code.
        factory.initBusParameterList(&list);
        ADD_FAILURE() << "a list without entries was filled";
    } catch (const DeviceAPI::DeviceApiException& e) {
        EXPECT_EQ(e.getResultCode(), DeviceAPI::DeviceApiResult::InvalidHandle);
    }
    // A null list is refused with the same exception type; its result code is not compared.
    EXPECT_THROW(factory.initBusParameterList(nullptr), DeviceAPI::DeviceApiException);
}

TEST_F(SercosAspectFactoryTest, TheSafeLogicalAspectIsRefusedWith17FromCp2On)
{
    for (const Phase::Type phase : {Phase::Cp2, Phase::Cp3, Phase::Cp4}) {
        // One factory serves the whole loop, so it has to read the master's phase at the time of
        // the call and not when it is constructed.
        master.actualPhase = phase;
        try {
            // The result is not stored because the call is expected to throw before it returns an
            // aspect.
            factory.createSafeLogicalBusAspect();
            ADD_FAILURE() << "created in phase " << phase;
        } catch (const DeviceAPI::DeviceApiException& e) {
            // The code is negative, -17, and the exception text is just the name of the refused
            // call.
            EXPECT_EQ(e.getResultCode(), -17) << phase;
            EXPECT_STREQ(e.what(), "createSafeLogicalBusAspect");
        }
    }
    // The same factory has just refused three times, so this also shows that a refusal leaves
    // nothing behind: back in a phase below Cp2, or in Error, creation works again.
    for (const Phase::Type phase : {Phase::Error, Phase::Init, Phase::Nrt, Phase::Cp0, Phase::Cp1}) {
        master.actualPhase = phase;
        // The factory returns a raw pointer that the caller owns; the unique_ptr deletes the
        // aspect at the end of each pass.
        std::unique_ptr<OpenSafety::SafeLogicalBusAspectIf> aspect(factory.createSafeLogicalBusAspect());
        EXPECT_NE(aspect, nullptr) << phase;
    }
}

TEST_F(SercosAspectFactoryTest, EveryAspectComesWithItsOwnEstablisher)
{
    createPredefinedEntries(list);
    factory.initBusParameterList(&list);

    std::unique_ptr<DeviceAPI::DeviceBusAspectIf> device(factory.createDeviceBusAspect());
    std::unique_ptr<DeviceAPI::Drives::DriveBusAspectIf> drive(factory.createDriveBusAspect());
    std::unique_ptr<DeviceAPI::DeviceBusAspectIf> other(factory.createDeviceBusAspect());
    // Works only while the fake master's initial phase is below Cp2; from Cp2 on this call would
    // throw, as the test above shows.
    std::unique_ptr<OpenSafety::SafeLogicalBusAspectIf> safeLogical(factory.createSafeLogicalBusAspect());
    ASSERT_NE(device, nullptr);
    ASSERT_NE(drive, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(safeLogical, nullptr);

    const auto establisherOf = [](DeviceAPI::BusAspectIf& aspect) {
        // The pointer form of dynamic_cast gives null for an aspect without the Sercos interface,
        // so the ASSERT_NE below can report it; the reference form would throw instead.
        auto* sercos = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf*>(&aspect);
        return sercos != nullptr ? sercos->getConnectionEstablisher() : nullptr;
    };
    // The four smart pointers hold three different interfaces. A braced list needs one element
    // type, hence the casts to the common base.
    for (DeviceAPI::BusAspectIf* aspect : {static_cast<DeviceAPI::BusAspectIf*>(device.get()),
                                           static_cast<DeviceAPI::BusAspectIf*>(drive.get()),
                                           static_cast<DeviceAPI::BusAspectIf*>(other.get()),
                                           static_cast<DeviceAPI::BusAspectIf*>(safeLogical.get())}) {
        Sercos::Master::ConnectionEstablisher* establisher = establisherOf(*aspect);
        ASSERT_NE(establisher, nullptr);
        // The link runs both ways: the aspect returns its establisher, and the establisher's
        // device is that same aspect. With one establisher shared by all, at most one aspect could
        // pass.
        EXPECT_EQ(establisher->getDevice(), aspect) << "the establisher belongs to its own aspect";
        EXPECT_FALSE(establisher->isMaster());
        EXPECT_EQ(aspect->getBusType(), DeviceAPI::DeviceBuses::Sercos);
    }
    // Two aspects of the same kind must not share an establisher either.
    EXPECT_NE(establisherOf(*device), establisherOf(*other));
}

TEST_F(SercosAspectFactoryTest, AnAspectKeepsTheListTheFactoryHeldWhenItWasCreated)
{
    // Before the list is handed over an aspect cannot turn a handle into its IDN; one
    // created afterwards can, and then only lacks its slave.
    std::unique_ptr<DeviceAPI::DeviceBusAspectIf> early(factory.createDeviceBusAspect());
    // The order is the point of the test: the list reaches the factory after early was created and
    // before late is.
    createPredefinedEntries(list);
    factory.initBusParameterList(&list);
    std::unique_ptr<DeviceAPI::DeviceBusAspectIf> late(factory.createDeviceBusAspect());

    const auto codeOfVendorCodeRead = [](DeviceAPI::DeviceBusAspectIf& aspect) {
        // Two 16-bit words; sizeof(data) below is the size of the whole array, 4 bytes, because
        // data is an array here and not a pointer.
        unsigned short data[2] = {};
        try {
            (void)aspect.readAsyncDataBlocking(BusParameterListHandleType::VendorCode,
                                               DeviceAPI::BusParameterElement::OperationData, data, sizeof(data));
        } catch (const DeviceAPI::DeviceApiException& e) {
            // The cast gives both return statements the type int, which the lambda's deduced
            // return type requires. A result of 0 means that nothing was thrown.
            return static_cast<int>(e.getResultCode());
        }
        return 0;
    };
    // Both reads use the same handle, so the codes tell how far each one got: early stops at the
    // handle lookup, while late passes it and stops at the missing slave.
    EXPECT_EQ(codeOfVendorCodeRead(*early), DeviceAPI::DeviceApiResult::InvalidHandle);
    EXPECT_EQ(codeOfVendorCodeRead(*late), DeviceAPI::DeviceApiResult::NoPhysicalSlaveConnected);
}

} // namespace
